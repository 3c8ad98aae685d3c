#pragma once

#include "NotchCore/Support/Scheduler.h"

#include <functional>
#include <memory>

namespace quillmere {

// A countdown that calls `release` once `lifetime` seconds have passed without a restart: how
// long the open panel keeps its temporary keys after it was opened from the keyboard. Main
// thread only.
class HoverKeyHold final {
public:
    static constexpr double defaultLifetime = 12.0;

    // `scheduler` must outlive the hold.
    HoverKeyHold(Scheduler& scheduler, std::function<void()> release,
                 double lifetime = defaultLifetime);
    ~HoverKeyHold();

    HoverKeyHold(const HoverKeyHold&) = delete;
    HoverKeyHold& operator=(const HoverKeyHold&) = delete;

    double lifetime() const { return lifetime_; }

    // (Re)starts the countdown from the full lifetime.
    void start();
    // Restarts the countdown only while one is running.
    void extend();
    // Stops a running countdown without releasing.
    void cancel();
    bool isRunning() const { return work_.isActive(); }

private:
    Scheduler& scheduler_;
    std::function<void()> release_;
    double lifetime_;
    ScheduledTask work_;
    // Lets a countdown that fires after the hold is gone do nothing.
    std::shared_ptr<HoverKeyHold*> self_;
};

} // namespace quillmere
