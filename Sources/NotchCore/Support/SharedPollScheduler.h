#pragma once

#include "NotchCore/Support/Scheduler.h"

#include <cstdint>
#include <map>
#include <memory>

namespace quillmere {

// Repeating work that allows lateness runs on one timer of the scheduler beneath for each
// interval: the program's polls (where the system refuses inotify, every watcher looks on its
// own) then wake it once a turn however many there are. Work that joins takes its first turn
// with the others, within one interval; the timer keeps the first one's tolerance and ends with
// its last work. One-shot work, and repeating work that must be on time, pass through. Main
// thread only.
class SharedPollScheduler final : public Scheduler {
public:
    explicit SharedPollScheduler(Scheduler& beneath);
    ~SharedPollScheduler() override;
    SharedPollScheduler(const SharedPollScheduler&) = delete;
    SharedPollScheduler& operator=(const SharedPollScheduler&) = delete;

    ScheduledTask after(double seconds, std::function<void()> work) override;
    ScheduledTask every(double interval, double tolerance, std::function<void()> work) override;

    // The program's, on the Qt scheduler.
    static SharedPollScheduler& shared();

private:
    struct Turn;
    Scheduler& beneath_;
    // By interval; shared with the work's handles, which may outlive this object.
    std::shared_ptr<std::map<double, std::shared_ptr<Turn>>> turns_;
    std::uint64_t next_ = 1;
};

} // namespace quillmere
