/*
 * Advances a unit-mass damped spring in closed form. The constructor sanitises the response and
 * the damping. step solves the offset from the target for the critically damped, underdamped or
 * overdamped case. isSettled tests both closeness and speed against tolerances scaled to the size
 * of the move.
 */
#include "NotchUI/Design/Spring.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quillmere {

// A non-finite or non-positive response becomes 0, which makes step jump straight to the target
// with zero velocity. A non-finite damping becomes 1, and a negative one becomes 0.
Spring::Spring(double response, double dampingFraction)
    : response_(std::isfinite(response) && response > 0 ? response : 0),
      dampingFraction_(std::isfinite(dampingFraction) ? std::max(0.0, dampingFraction) : 1) {}

Spring::State Spring::step(State state, double target, double seconds) const {
    if (!(response_ > 0) || !std::isfinite(target)) {
        return {target, 0};
    }
    const double t = std::isfinite(seconds) ? std::max(0.0, seconds) : 0;
    // Natural angular frequency from the period: a response of 0.5 s gives w0 = 4π ≈ 12.57 rad/s.
    const double w0 = 2 * std::numbers::pi / response_;
    const double zeta = dampingFraction_;
    const double x0 = state.value - target;
    const double v0 = state.velocity;

    double x = 0;
    double v = 0;
    // A tolerance, not equality, picks the critical branch, since the other two divide by
    // quantities that shrink to zero as zeta nears 1 (wd below, r1 - r2 above).
    if (std::abs(zeta - 1) < 1e-6) {
        // Critically damped.
        const double e = std::exp(-w0 * t);
        const double b = v0 + w0 * x0;
        x = e * (x0 + b * t);
        v = e * (b - w0 * (x0 + b * t));
    } else if (zeta < 1) {
        const double wd = w0 * std::sqrt(1 - zeta * zeta);
        const double e = std::exp(-zeta * w0 * t);
        const double b = (v0 + zeta * w0 * x0) / wd;
        const double c = std::cos(wd * t);
        const double s = std::sin(wd * t);
        x = e * (x0 * c + b * s);
        v = e * ((b * wd - zeta * w0 * x0) * c - (x0 * wd + zeta * w0 * b) * s);
    } else {
        const double root = std::sqrt(zeta * zeta - 1);
        const double r1 = -w0 * (zeta - root);
        const double r2 = -w0 * (zeta + root);
        const double c1 = (v0 - r2 * x0) / (r1 - r2);
        const double c2 = x0 - c1;
        const double e1 = std::exp(r1 * t);
        const double e2 = std::exp(r2 * t);
        x = c1 * e1 + c2 * e2;
        v = c1 * r1 * e1 + c2 * r2 * e2;
    }
    return {target + x, v};
}

bool Spring::isSettled(State state, double target, double scale) {
    const double size = std::max(std::abs(scale), 1.0);
    return std::abs(state.value - target) <= 1e-3 * size && std::abs(state.velocity) <= 1e-2 * size;
}

} // namespace quillmere
