/*
 * Keeps a list of animated values and, while the list is non-empty, runs a precise timer whose
 * timeout steps every listed value with one shared clock reading. Values that have been destroyed
 * or have stopped animating are dropped after each step, and the timer stops when none remain.
 */
#include "NotchUI/Design/FrameTicker.h"

#include "NotchCore/Support/SystemClock.h"
#include "NotchUI/Design/AnimatedValue.h"

namespace quillmere {

FrameTicker::FrameTicker(QObject* parent, const Clock* clock)
    : QObject(parent), clock_(clock ? *clock : SystemClock::shared()) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(AnimatedValue::frameMilliseconds);
    connect(&timer_, &QTimer::timeout, this, &FrameTicker::step);
}

void FrameTicker::add(AnimatedValue* value) {
    // Null and already listed values are ignored, so a value is stepped at most once per frame.
    if (!value || values_.contains(value)) {
        return;
    }
    values_.append(value);
    if (!timer_.isActive()) {
        timer_.start();
    }
}

void FrameTicker::remove(AnimatedValue* value) {
    values_.removeAll(value);
    if (values_.isEmpty()) {
        timer_.stop();
    }
}

void FrameTicker::step() {
    // A value's listeners may start or stop other values while it steps.
    const QList<QPointer<AnimatedValue>> stepping = values_;
    const double now = clock_.monotonic();
    for (const QPointer<AnimatedValue>& value : stepping) {
        if (value) {
            value->tickAt(now);
        }
    }
    values_.removeIf(
        [](const QPointer<AnimatedValue>& value) { return !value || !value->isAnimating(); });
    if (values_.isEmpty()) {
        timer_.stop();
    }
}

} // namespace quillmere
