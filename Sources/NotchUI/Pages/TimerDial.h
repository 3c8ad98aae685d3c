#pragma once

#include "NotchCore/Tools/TimerInfo.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

namespace quillmere {

class AnimatedValue;

// The timer's ring dial: a track, an arc of the time left that starts at the top and runs
// clockwise, and in the middle the clock and a state line. It repaints only when one of them
// changes; the arc moves with the subtle motion while animated, else at once.
class TimerDial : public QWidget {
    Q_OBJECT

public:
    explicit TimerDial(QWidget* parent = nullptr);

    void display(const std::optional<TimerInfo>& info, bool animated);

    // Share of the circle the arc covers, as drawn now and as it is headed.
    double arc() const;
    double targetArc() const;
    bool isAnimating() const;
    QColor tint() const { return tint_; }
    QString clockText() const { return clock_; }
    QString stateText() const { return state_; }

    // What the dial shows for a timer (none: no timer).
    static double arcFor(const std::optional<TimerInfo>& info);
    static QColor tintFor(const std::optional<TimerInfo>& info);
    static QString clockFor(const std::optional<TimerInfo>& info);
    static QString stateFor(const std::optional<TimerInfo>& info);

    static constexpr double lineWidth = 7;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AnimatedValue* arc_;
    QColor tint_;
    QString clock_;
    QString state_;
};

} // namespace quillmere
