#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace quillmere {

// The machine's power daemon as the power service reads it. Main thread only.
class PowerSource {
public:
    // The first present battery that powers the machine, as the daemon reports it.
    struct Battery {
        double percentage = 0;   // of a maximum of 100
        std::uint32_t state = 0; // 1 = charging
        bool onBattery = false;
        std::int64_t timeToFull = 0;  // seconds; 0 = no estimate
        std::int64_t timeToEmpty = 0; // seconds; 0 = no estimate

        friend bool operator==(const Battery&, const Battery&) = default;
    };

    // One look at the daemon. A machine without a battery (a desktop) and a daemon that does not
    // answer are told apart: the first has nothing to show, the second may still have a battery.
    // A daemon known to have ended has nothing to show either: what it reported went with it.
    struct Reading {
        bool answered = false;
        std::optional<Battery> battery; // none: the daemon knows no battery

        friend bool operator==(const Reading&, const Reading&) = default;
    };

    virtual ~PowerSource() = default;

    // Reads the daemon after the start and whenever the power sources may have changed, and
    // calls `changed` on the main thread as each reading is in; whether the notifications could
    // be set up.
    virtual bool start(std::function<void()> changed) = 0;
    virtual void stop() = 0;
    // The latest reading, at once: the main thread never waits for the daemon.
    virtual Reading read() const = 0;
};

} // namespace quillmere
