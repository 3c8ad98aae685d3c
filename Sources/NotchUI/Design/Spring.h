#pragma once

namespace quillmere {

// A damped spring of unit mass, described the way designers tune it: the response (the period
// of the undamped oscillation, in seconds) and the damping fraction (1 = critically damped,
// below 1 overshoots, above 1 creeps). Steps are solved exactly, so the result does not depend
// on the frame rate.
class Spring {
public:
    struct State {
        double value = 0;
        double velocity = 0; // units per second
    };

    Spring(double response, double dampingFraction);

    double response() const { return response_; }
    double dampingFraction() const { return dampingFraction_; }

    // Where a value that is at `state` now will be `seconds` later on its way to `target`.
    State step(State state, double target, double seconds) const;

    // Close enough to `target`, and slow enough, to stop. `scale` is the size of the move, so
    // that small ranges (opacity) and large ones (points) settle alike.
    static bool isSettled(State state, double target, double scale);

private:
    double response_;
    double dampingFraction_;
};

} // namespace quillmere
