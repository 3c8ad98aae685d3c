#pragma once

namespace quillmere {

// How a value moves to a new target: at once, along a timing curve, or on a spring. A spring has
// no fixed duration; it runs until it settles and keeps its velocity when retargeted.
struct Animation {
    enum class Curve { linear, easeOut, easeInOut, spring };

    Curve curve = Curve::linear;
    double duration = 0;        // seconds, for the timing curves
    double response = 0;        // seconds, for springs: the period of the undamped oscillation
    double dampingFraction = 1; // springs: 1 is critically damped, below 1 overshoots
    double blendDuration = 0;   // springs: always 0 here

    // A linear animation of no duration: the value jumps.
    static Animation instant() { return {}; }
    static Animation spring(double response, double dampingFraction) {
        return {Curve::spring, 0, response, dampingFraction, 0};
    }
    static Animation timing(Curve curve, double duration) { return {curve, duration, 0, 1, 0}; }

    bool isSpring() const { return curve == Curve::spring; }
    // True when applying it changes the value at once.
    bool isInstant() const { return isSpring() ? !(response > 0) : !(duration > 0); }

    friend bool operator==(const Animation&, const Animation&) = default;
};

} // namespace quillmere
