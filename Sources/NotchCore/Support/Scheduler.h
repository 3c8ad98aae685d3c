#pragma once

#include <functional>
#include <memory>

namespace quillmere {

// A handle on delayed or repeating work. Copies share the task; dropping every copy does not
// cancel it, so fire-and-forget work stays simple. Owners that must stop their work cancel
// explicitly (typically in their destructor).
class ScheduledTask {
public:
    ScheduledTask() = default;

    void cancel();
    bool isActive() const;

    // For scheduler implementations: the shared state a task is driven by.
    struct State {
        bool cancelled = false;
        bool finished = false;
        std::function<void()> onCancel;
    };
    explicit ScheduledTask(std::shared_ptr<State> state) : state_(std::move(state)) {}

private:
    std::shared_ptr<State> state_;
};

// Delayed and repeating work on the main thread. Production runs it on the Qt event loop; tests
// drive a fake scheduler by advancing a manual clock.
class Scheduler {
public:
    virtual ~Scheduler() = default;

    // Runs `work` once, `seconds` from now (at once for zero or less, but never inside this call).
    virtual ScheduledTask after(double seconds, std::function<void()> work) = 0;

    // Runs `work` every `interval` seconds until cancelled. `tolerance` is how late a firing may
    // be, in seconds, so that the system can coalesce wake-ups.
    virtual ScheduledTask every(double interval, double tolerance, std::function<void()> work) = 0;
};

} // namespace quillmere
