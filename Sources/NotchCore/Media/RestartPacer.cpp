#include "NotchCore/Media/RestartPacer.h"

#include "NotchCore/Support/Clock.h"

#include <algorithm>

namespace quillmere {

RestartPacer::RestartPacer(const Clock& clock, Scheduler& scheduler, double firstDelay,
                           double maxDelay, double stableRunning)
    : clock_(clock), scheduler_(scheduler), firstDelay_(firstDelay),
      maxDelay_(std::max(maxDelay, firstDelay)), stableRunning_(stableRunning), delay_(firstDelay) {
}

void RestartPacer::reset() {
    cancel();
    delay_ = firstDelay_;
}

void RestartPacer::launched() {
    launchedAt_ = clock_.monotonic();
}

double RestartPacer::ended(std::function<void()> relaunch) {
    // A child that ran for a while is restarted quickly again; one that keeps dying at once is
    // restarted less and less often.
    if (launchedAt_ && clock_.monotonic() - *launchedAt_ >= stableRunning_) {
        delay_ = firstDelay_;
    }
    launchedAt_.reset();
    const double delay = delay_;
    delay_ = std::min(delay * 2, maxDelay_);
    cancel();
    planned_ = scheduler_.after(delay, std::move(relaunch));
    return delay;
}

} // namespace quillmere
