/*
 * Cancel marks the shared state and runs its onCancel hook at most once; empty, finished or
 * cancelled tasks ignore it.
 */
#include "NotchCore/Support/Scheduler.h"

namespace quillmere {

void ScheduledTask::cancel() {
    if (!state_ || state_->cancelled || state_->finished) {
        return;
    }
    state_->cancelled = true;
    if (auto onCancel = std::move(state_->onCancel)) {
        onCancel();
    }
}

bool ScheduledTask::isActive() const {
    return state_ && !state_->cancelled && !state_->finished;
}

} // namespace quillmere
