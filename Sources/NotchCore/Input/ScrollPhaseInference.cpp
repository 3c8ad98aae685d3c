/*
 * Each call reports began or changed and re-arms one quiet-time timer; when that timer fires, the
 * gesture closes and onEnd runs.
 */
#include "NotchCore/Input/ScrollPhaseInference.h"

namespace quillmere {

ScrollPhaseInference::ScrollPhaseInference(Scheduler& scheduler, std::function<void()> onEnd)
    : scheduler_(scheduler), onEnd_(std::move(onEnd)) {}

ScrollPhaseInference::~ScrollPhaseInference() {
    endWork_.cancel();
}

ScrollSample::Phase ScrollPhaseInference::next() {
    const auto phase = active_ ? ScrollSample::Phase::changed : ScrollSample::Phase::began;
    active_ = true;
    // Cancelling first keeps a single pending end: events 0.1 s apart never reach the 0.15 s quiet
    // spell.
    endWork_.cancel();
    endWork_ = scheduler_.after(quietTime, [this] {
        active_ = false;
        if (onEnd_) {
            onEnd_();
        }
    });
    return phase;
}

} // namespace quillmere
