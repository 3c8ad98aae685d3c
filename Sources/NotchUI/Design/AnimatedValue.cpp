#include "NotchUI/Design/AnimatedValue.h"

#include "NotchCore/Support/SystemClock.h"
#include "NotchUI/Design/FrameTicker.h"

#include <algorithm>
#include <cmath>

namespace quillmere {

namespace {

// y of a CSS-style cubic Bézier from (0,0) to (1,1) with control points (x1,y1), (x2,y2), at x.
double bezier(double x1, double y1, double x2, double y2, double x) {
    const auto at = [](double a, double b, double t) {
        const double u = 1 - t;
        return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
    };
    // x(t) is monotonic for control points within 0...1: bisection is exact enough and cannot
    // diverge.
    double lo = 0;
    double hi = 1;
    double t = x;
    for (int i = 0; i < 40; ++i) {
        t = (lo + hi) / 2;
        if (at(x1, x2, t) < x) {
            lo = t;
        } else {
            hi = t;
        }
    }
    return at(y1, y2, t);
}

} // namespace

AnimatedValue::AnimatedValue(double initial, QObject* parent, const Clock* clock,
                             FrameTicker* ticker)
    : QObject(parent), clock_(clock    ? *clock
                              : ticker ? ticker->clock()
                                       : SystemClock::shared()),
      ticker_(ticker), value_(initial), target_(initial) {
    frames_.setTimerType(Qt::PreciseTimer);
    frames_.setInterval(frameMilliseconds);
    connect(&frames_, &QTimer::timeout, this, &AnimatedValue::tick);
}

void AnimatedValue::startFrames() {
    if (ticker_) {
        ticker_->add(this);
    } else if (!frames_.isActive()) {
        frames_.start();
    }
}

void AnimatedValue::stopFrames() {
    if (ticker_) {
        ticker_->remove(this);
    }
    frames_.stop();
}

double AnimatedValue::curveProgress(Animation::Curve curve, double fraction) {
    const double x = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 1.0;
    switch (curve) {
    case Animation::Curve::linear:
    case Animation::Curve::spring:
        return x;
    case Animation::Curve::easeOut:
        return bezier(0, 0, 0.58, 1, x);
    case Animation::Curve::easeInOut:
        return bezier(0.42, 0, 0.58, 1, x);
    }
    return x;
}

void AnimatedValue::animateTo(double target, const Animation& animation) {
    animateTo(target, animation, clock_.monotonic());
}

void AnimatedValue::animateTo(double target, const Animation& animation, double now) {
    if (!std::isfinite(target)) {
        return;
    }
    if (animation.isInstant()) {
        setValue(target);
        return;
    }
    if (target == target_ && animation_) {
        return; // already on its way there
    }
    if (target == value_ && !animation_) {
        target_ = target;
        return;
    }
    if (!animation.isSpring()) {
        velocity_ = 0; // a curve starts from rest
    }
    from_ = value_;
    span_ = target - value_;
    target_ = target;
    animation_ = animation;
    startTime_ = now;
    lastTime_ = now;
    startFrames();
}

void AnimatedValue::setValue(double value) {
    if (!std::isfinite(value)) {
        return;
    }
    const bool changed = value != value_;
    value_ = value;
    target_ = value;
    velocity_ = 0;
    animation_.reset();
    stopFrames();
    if (changed) {
        emit valueChanged();
    }
}

void AnimatedValue::tick() {
    tickAt(clock_.monotonic());
}

void AnimatedValue::tickAt(double now) {
    if (!animation_) {
        stopFrames();
        return;
    }
    now = std::max(now, lastTime_); // a frame's time read before this value started
    const double before = value_;
    if (animation_->isSpring()) {
        const Spring spring(animation_->response, animation_->dampingFraction);
        // Long gaps (a stalled loop) are solved in one exact step; nothing accumulates.
        const auto state = spring.step({value_, velocity_}, target_, now - lastTime_);
        value_ = state.value;
        velocity_ = state.velocity;
        lastTime_ = now;
        if (Spring::isSettled(state, target_, span_)) {
            finish();
        }
    } else {
        const double fraction = (now - startTime_) / animation_->duration;
        lastTime_ = now;
        if (fraction >= 1) {
            finish();
        } else {
            value_ = from_ + (target_ - from_) * curveProgress(animation_->curve, fraction);
        }
    }
    // The end of an animation is news even when the last frame already reached the target:
    // listeners finish up once the value is at rest.
    if (value_ != before || !animation_) {
        emit valueChanged();
    }
}

void AnimatedValue::finish() {
    value_ = target_;
    velocity_ = 0;
    animation_.reset();
    stopFrames();
}

} // namespace quillmere
