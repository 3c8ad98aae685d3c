#pragma once

#include "NotchCore/PlannerKit/DayPlan.h"
#include "NotchCore/PlannerKit/DaySlot.h"
#include "NotchUI/Pages/PlannerPageParts.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

namespace quillmere {

// Today's plan from 08:00 to 22:00 across the full width: a bar with free time, focus blocks and
// events as segments, a row of dots for timed tasks above it, a red line at the present moment,
// and hour labels every two hours below. A picture only: no interaction, no state of its own.
// Without a window for the day it takes no room.
class DayStrip : public QWidget {
    Q_OBJECT

public:
    struct Segment {
        QString id;
        double x = 0;
        double width = 0;
        QColor color;
        friend bool operator==(const Segment&, const Segment&) = default;
    };

    struct Dot {
        double x = 0; // left edge
        QColor color;
        friend bool operator==(const Dot&, const Dot&) = default;
    };

    struct Label {
        QString text;
        QRectF rect; // in the label row
        friend bool operator==(const Label&, const Label&) = default;
    };

    explicit DayStrip(QWidget* parent = nullptr);

    // Repaints only when something changed.
    void setPlan(const QList<DaySlot>& timeline, const QList<DaySlot>& free, Date now,
                 double dotRow = 8);

    std::optional<DayPlan::Span> window() const;

    // The horizontal position of a moment on a bar `width` points wide: the clamped share of the
    // window. A window without length, a moment that is not a number and a width that is not a
    // positive number all give 0.
    static double position(Date t, const DayPlan::Span& window, double width);

    // Free time, then focus blocks, then events: the drawing order.
    QList<Segment> segments(const DayPlan::Span& window, double width) const;
    QList<Dot> taskDots(const DayPlan::Span& window, double width) const;
    // The now line's left edge, when now lies within the window.
    std::optional<double> nowLine(const DayPlan::Span& window, double width) const;
    QList<Label> hourLabels(double width) const;

    double stripHeight() const;
    double labelHeight() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The window and the hour labels hold for a whole day: worked out once per day (and width,
    // locale and size for the labels).
    struct LabelCache {
        std::optional<DayPlan::Span> window;
        double width = -1;
        QString locale;
        double fontSize = 0;
        QList<Label> labels;
        QList<PlannerParts::LaidText> laid;
    };

    mutable PlannerParts::DayMemo days_;
    mutable std::optional<PlannerParts::DayMemo::Day> windowDay_;
    mutable std::optional<DayPlan::Span> window_;
    mutable LabelCache labels_;
    QList<DaySlot> slots_;
    QList<DaySlot> free_;
    Date now_ = 0;
    double dotRow_ = 8;
};

} // namespace quillmere
