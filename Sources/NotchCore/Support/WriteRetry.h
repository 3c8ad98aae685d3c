#pragma once

#include "NotchCore/Support/Scheduler.h"

#include <functional>

namespace quillmere {

// Writes a file again after a failed write: 2 s after the first failure, twice as long after
// each further one, up to once a minute, until a write goes through. The settings and the notes
// keep what they could not write in memory and follow this one pace.
class WriteRetry {
public:
    // `scheduler` may be null: the event loop's then, while one runs.
    explicit WriteRetry(Scheduler* scheduler = nullptr) : scheduler_(scheduler) {}
    // Cancels what waits, unless the event loop that would run it is already gone.
    ~WriteRetry();
    WriteRetry(const WriteRetry&) = delete;
    WriteRetry& operator=(const WriteRetry&) = delete;

    void setScheduler(Scheduler* scheduler) { scheduler_ = scheduler; }
    // Runs `write` after the next pause, unless a write already waits. Without a scheduler or an
    // event loop nothing would run it: the owner's next change writes again.
    void schedule(std::function<void()> write);
    // A write went through: nothing waits, and the next failure starts from the first pause.
    void stop();
    bool isWaiting() const { return task_.isActive(); }

    // The pause before attempt `attempt` (from 1), in seconds.
    static double delay(int attempt);

private:
    Scheduler* scheduler_;
    ScheduledTask task_;
    int attempts_ = 0;
};

} // namespace quillmere
