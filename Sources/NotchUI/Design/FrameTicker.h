#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

namespace quillmere {

class AnimatedValue;
class Clock;

// Steps several animated values on one timer, all in the same frame and to the same time. Values
// that move as one (a panel's width, height and corners) then change together, and a view that
// follows them repaints once per frame, never between two of them. Each value reading the clock
// itself would let a busy machine pull them apart: the time passing between two values' steps
// would move one further than the other.
class FrameTicker : public QObject {
    Q_OBJECT

public:
    // `clock` (monotonic time) must outlive the ticker; the system clock when none is given.
    explicit FrameTicker(QObject* parent = nullptr, const Clock* clock = nullptr);

    const Clock& clock() const { return clock_; }

    // `value` is stepped each frame until its animation ends or it is taken off.
    void add(AnimatedValue* value);
    void remove(AnimatedValue* value);
    bool isRunning() const { return timer_.isActive(); }

private:
    void step();

    const Clock& clock_;
    QTimer timer_;
    QList<QPointer<AnimatedValue>> values_;
};

} // namespace quillmere
