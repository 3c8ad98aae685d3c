#pragma once

#include <deque>

namespace quillmere {

// Tells a fight from a program that takes something now and then: another program that takes it
// back as soon as it is taken from it makes many takes in a moment, where windows opened one
// after another over a lunch break make a few a minute. Times are seconds on a monotonic clock.
class FightMeter {
public:
    // More than `limit` takes within `window` seconds is a fight.
    FightMeter(int limit, double window);

    // Counts a take at `now`; whether the takes within the window now make a fight.
    bool take(double now);
    void reset();

private:
    int limit_;
    double window_;
    // The latest takes, at most one more than the limit.
    std::deque<double> takes_;
};

} // namespace quillmere
