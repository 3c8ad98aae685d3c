#pragma once

#include "ManualClock.h"
#include "NotchCore/Support/Scheduler.h"

#include <cstdint>
#include <vector>

namespace quillmere::test {

// A scheduler on a manual clock: nothing runs until `advance` moves the clock past a task's due
// time. Tasks due at the same time run in the order they were scheduled.
class FakeScheduler final : public Scheduler {
public:
    explicit FakeScheduler(ManualClock& clock) : clock_(clock) {}

    ScheduledTask after(double seconds, std::function<void()> work) override;
    ScheduledTask every(double interval, double tolerance, std::function<void()> work) override;

    // Moves the clock forward, running every task that falls due on the way at its due time.
    void advance(double seconds);
    // Runs what is due now without moving the clock.
    void runDue() { advance(0); }

    // Tasks neither cancelled nor finished.
    int pendingCount() const;
    // Seconds until the next active task is due, or -1.
    double nextDueIn() const;
    // The tolerance given to the last repeating task scheduled.
    double lastTolerance() const { return lastTolerance_; }

private:
    struct Entry {
        double due; // on the monotonic clock
        std::uint64_t order;
        double interval; // 0 for one-shot
        std::shared_ptr<ScheduledTask::State> state;
        std::shared_ptr<std::function<void()>> work;
    };

    ScheduledTask add(double delay, double interval, std::function<void()> work);

    ManualClock& clock_;
    std::vector<Entry> entries_;
    std::uint64_t nextOrder_ = 0;
    double lastTolerance_ = 0;
};

} // namespace quillmere::test
