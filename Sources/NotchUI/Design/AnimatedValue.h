#pragma once

#include "NotchUI/Design/Animation.h"
#include "NotchUI/Design/Spring.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <optional>

namespace quillmere {

class Clock;
class FrameTicker;

// One number that moves to its targets by an `Animation`, frame by frame on the main thread.
// A spring retargeted in flight keeps its velocity; a timing curve starts again from where the
// value is. Views read `value()` when they paint and repaint on `valueChanged()`.
class AnimatedValue : public QObject {
    Q_OBJECT

public:
    static constexpr int frameMilliseconds = 16;

    // `clock` (monotonic time) must outlive the object; the ticker's clock, else the system clock,
    // when none is given. With a `ticker` the value steps on its frames, together with the
    // ticker's other values; without, on a timer of its own.
    explicit AnimatedValue(double initial = 0, QObject* parent = nullptr,
                           const Clock* clock = nullptr, FrameTicker* ticker = nullptr);

    double value() const { return value_; }
    double target() const { return target_; }
    double velocity() const { return velocity_; }
    bool isAnimating() const { return animation_.has_value(); }

    // Moves toward `target`; an instant animation sets the value at once.
    void animateTo(double target, const Animation& animation);
    // The same, starting at `now` on the clock: values started together read the time once.
    void animateTo(double target, const Animation& animation, double now);
    // Jumps to `value` and stops any animation.
    void setValue(double value);

    // Advances to the clock's current time. The frame timer calls it; tests call it by hand.
    void tick();
    // Advances to `now` on the clock; a ticker steps all its values to one time.
    void tickAt(double now);

    // The share of a timing curve's change reached at `fraction` of its duration, both 0...1.
    static double curveProgress(Animation::Curve curve, double fraction);

signals:
    void valueChanged();

private:
    void finish();
    void startFrames();
    void stopFrames();

    const Clock& clock_;
    QTimer frames_;
    QPointer<FrameTicker> ticker_;
    double value_;
    double target_;
    double velocity_ = 0;
    std::optional<Animation> animation_;
    double startTime_ = 0;
    double lastTime_ = 0;
    double from_ = 0; // where a timing curve started
    double span_ = 0; // size of the move, for settling
};

} // namespace quillmere
