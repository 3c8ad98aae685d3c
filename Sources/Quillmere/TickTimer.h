#pragma once

#include "NotchCore/Support/Scheduler.h"

#include <functional>

namespace quillmere {

class AppModel;
class Clock;

// The one repeating timer that moves everything driven by the clock: the model's tick, the timer
// service, the load monitor and the release of an idle speech model. Its interval follows what
// the user can see, and the timer is made again only when that interval changes, so a layout
// change that keeps the mode leaves its phase alone. Main thread only.
class TickTimer {
public:
    // The intervals, in seconds: panel open, a live activity in the closed notch, nothing shown.
    struct Tick {
        static constexpr double visible = 0.5;
        static constexpr double withActivity = 1.0;
        static constexpr double idle = 30;
    };
    // Share of the interval a firing may come late, so wake-ups can be coalesced.
    static constexpr double toleranceShare = 0.2;

    TickTimer(AppModel& model, Clock& clock, Scheduler& scheduler);
    ~TickTimer();
    TickTimer(const TickTimer&) = delete;
    TickTimer& operator=(const TickTimer&) = delete;

    // The interval the model's panel mode and shown activity call for.
    static double interval(const AppModel& model);

    // Makes the timer match the current interval; nothing when it already does.
    void reschedule();
    // Stops the timer for good (until the next reschedule).
    void stop();

    bool isRunning() const { return task_.isActive(); }
    // The interval of the running timer; 0 when none runs.
    double currentInterval() const { return isRunning() ? interval_ : 0; }

    // Called after the model's step on every firing; the dictation controller's tick while
    // dictation is on.
    std::function<void()> onTick;

private:
    void fire();

    AppModel& model_;
    Clock& clock_;
    Scheduler& scheduler_;
    ScheduledTask task_;
    double interval_ = 0;
};

} // namespace quillmere
