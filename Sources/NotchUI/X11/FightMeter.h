#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace quillmere {

// Tells a fight from a program that takes something now and then: another program that takes it
// back as soon as it is taken from it makes many takes in a moment, where windows opened one
// after another over a lunch break make a few a minute. A fight is one taker coming back: many
// different takers in a moment are none. What counts as a take is the caller's: a notification
// daemon draws a burst of bubbles as new windows of its one client, so their arrival must not
// reach the meter (WindowArrivals tells it apart). Each taker's own takes are kept, so a fighter
// is seen however many takes of others come between its own; memory stays bounded by forgetting
// the takers that took least recently: one is forgotten only once `keptTakers` others have taken
// after it. Times are seconds on a monotonic clock.
class FightMeter {
public:
    // More different takers than an X server has clients.
    static constexpr std::size_t keptTakers = 4096;

    // More than `limit` takes by one taker within `window` seconds is a fight.
    FightMeter(int limit, double window);

    // Counts a take by `taker` at `now`; whether that taker's takes within the window now make a
    // fight.
    bool take(double now, std::uint32_t taker);
    void reset();

private:
    // Drops the takers with no take within the window and, while that leaves too many, those
    // whose last take came first, down to `keptTakers`.
    void forget(double now);

    struct Taker {
        // Its takes within the window, oldest first, at most one past the limit.
        std::vector<double> times;
        // The number of its last take among all.
        std::uint64_t last = 0;
    };

    int limit_;
    double window_;
    std::uint64_t count_ = 0;
    std::unordered_map<std::uint32_t, Taker> takers_;
};

} // namespace quillmere
