#pragma once

#include <cstdint>
#include <deque>

namespace quillmere {

// Tells a fight from a program that takes something now and then: another program that takes it
// back as soon as it is taken from it makes many takes in a moment, where windows opened one
// after another over a lunch break make a few a minute. A fight is one taker coming back: many
// different takers in a moment (a flood of notification bubbles, one window each) are none.
// Times are seconds on a monotonic clock.
class FightMeter {
public:
    // More than `limit` takes by one taker within `window` seconds is a fight.
    FightMeter(int limit, double window);

    // Counts a take by `taker` at `now`; whether that taker's takes within the window now make a
    // fight.
    bool take(double now, std::uint32_t taker);
    void reset();

private:
    struct Take {
        double at;
        std::uint32_t taker;
    };

    int limit_;
    double window_;
    // The takes within the window, oldest first, at most a bounded number.
    std::deque<Take> takes_;
};

} // namespace quillmere
