#pragma once

#include "NotchCore/Input/ScrollSample.h"
#include "NotchCore/Support/Scheduler.h"

#include <functional>

namespace quillmere {

// X11 reports touchpad scrolling without gesture phases. This puts them back: the first precise
// event after a quiet spell begins a gesture, the ones that follow change it, and a quiet spell of
// `quietTime` ends it, which `onEnd` is told (the pager needs an end to release what it holds and
// to close a swipe). Main thread only.
class ScrollPhaseInference {
public:
    static constexpr double quietTime = 0.15; // seconds

    // `scheduler` must outlive the object.
    ScrollPhaseInference(Scheduler& scheduler, std::function<void()> onEnd);
    ~ScrollPhaseInference();

    ScrollPhaseInference(const ScrollPhaseInference&) = delete;
    ScrollPhaseInference& operator=(const ScrollPhaseInference&) = delete;

    // The phase of a precise event arriving now: `began` or `changed`.
    ScrollSample::Phase next();
    // Whether a gesture is open.
    bool isActive() const { return active_; }

private:
    Scheduler& scheduler_;
    std::function<void()> onEnd_;
    ScheduledTask endWork_;
    bool active_ = false;
};

} // namespace quillmere
