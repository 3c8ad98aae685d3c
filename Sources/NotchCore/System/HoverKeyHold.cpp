/*
 * Runs one restartable countdown on the scheduler and calls release when it ends. The callback
 * reaches the hold only through a weak pointer to self_, so it does nothing once the hold is
 * destroyed.
 */
#include "NotchCore/System/HoverKeyHold.h"

namespace quillmere {

HoverKeyHold::HoverKeyHold(Scheduler& scheduler, std::function<void()> release, double lifetime)
    : scheduler_(scheduler), release_(std::move(release)), lifetime_(lifetime),
      self_(std::make_shared<HoverKeyHold*>(this)) {}

HoverKeyHold::~HoverKeyHold() {
    work_.cancel();
}

void HoverKeyHold::start() {
    work_.cancel();
    work_ = scheduler_.after(lifetime_, [weak = std::weak_ptr<HoverKeyHold*>(self_)] {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        HoverKeyHold& hold = **self;
        // Cleared before release, so a start() called from release keeps its new task.
        hold.work_ = {};
        if (hold.release_) {
            hold.release_();
        }
    });
}

void HoverKeyHold::extend() {
    if (isRunning()) {
        start();
    }
}

void HoverKeyHold::cancel() {
    work_.cancel();
    work_ = {};
}

} // namespace quillmere
