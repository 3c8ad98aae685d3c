/*
 * Builds animation tokens from fixed springs and curves whose durations are scaled by the current
 * speed setting's factor, or replaced by the instant animation when that setting means off.
 */
#include "NotchUI/Design/Motion.h"

#include "NotchCore/Settings/Appearance.h"

namespace quillmere {

namespace {

double speedFactor() {
    return factor(Appearance::shared().speed());
}

bool motionIsOff() {
    return isInstant(Appearance::shared().speed());
}

} // namespace

Animation Motion::spring(double baseResponse, double dampingFraction) {
    if (motionIsOff()) {
        return Animation::instant();
    }
    // Only the response is scaled and the damping stays, so 0.34 at a factor of 2 becomes 0.68
    // with the same bounce.
    return Animation::spring(baseResponse * speedFactor(), dampingFraction);
}

Animation Motion::curve(const Animation& animation) {
    return motionIsOff() ? Animation::instant() : animation;
}

Animation Motion::page() {
    return spring(0.34, 0.86);
}

Animation Motion::expand() {
    return spring(0.4, 0.76);
}

Animation Motion::collapse() {
    return spring(0.32, 0.92);
}

Animation Motion::chip() {
    return spring(0.36, 0.8);
}

Animation Motion::subtle() {
    // Timing curves scale their duration in the same way before `curve` may swap them for the
    // instant animation.
    return curve(Animation::timing(Animation::Curve::easeOut, 0.18 * speedFactor()));
}

Animation Motion::calm() {
    return curve(Animation::timing(Animation::Curve::easeInOut, 0.55 * speedFactor()));
}

double Motion::collapseSettleDelay() {
    return motionIsOff() ? 0.05 : 0.42 * speedFactor();
}

} // namespace quillmere
