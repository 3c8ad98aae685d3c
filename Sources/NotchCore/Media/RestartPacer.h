#pragma once

#include "NotchCore/Support/Scheduler.h"

#include <functional>
#include <optional>

namespace quillmere {

class Clock;

// Paces the restarts of a child process that ends unexpectedly: the pause before a restart
// doubles with each quick exit up to a cap, and returns to the first pause once a child has run
// long enough. Main thread only; pauses run on the scheduler and run times on the clock.
class RestartPacer {
public:
    RestartPacer(const Clock& clock, Scheduler& scheduler, double firstDelay, double maxDelay,
                 double stableRunning);
    ~RestartPacer() { cancel(); }

    RestartPacer(const RestartPacer&) = delete;
    RestartPacer& operator=(const RestartPacer&) = delete;

    // A deliberate start: no pause left over from earlier exits, and no restart still planned.
    void reset();
    // A child started now.
    void launched();
    // The child ended unexpectedly: `relaunch` runs after the returned pause, in seconds.
    double ended(std::function<void()> relaunch);
    // Drops a planned restart.
    void cancel() { planned_.cancel(); }

    bool isPlanned() const { return planned_.isActive(); }

private:
    const Clock& clock_;
    Scheduler& scheduler_;
    double firstDelay_;
    double maxDelay_;
    double stableRunning_;
    double delay_;
    std::optional<double> launchedAt_;
    ScheduledTask planned_;
};

} // namespace quillmere
