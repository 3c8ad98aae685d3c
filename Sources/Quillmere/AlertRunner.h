#pragma once

#include "NotchUI/Design/AlertContent.h"

#include <functional>

namespace quillmere {

// Shows one application-modal alert and returns at once: nothing waits for the user in an event
// loop of its own, so the caller's page or window may be gone by the time the answer comes.
// Main thread only.
class AlertRunner {
public:
    // The index of the chosen button in the content's buttons, or -1 when the alert was closed
    // without a choice.
    using Answer = std::function<void(int)>;

    virtual ~AlertRunner() = default;

    // Shows `content`; `answered`, when given, gets the answer once the user has given it. It
    // is not called when the runner goes first.
    virtual void run(const AlertContent& content, Answer answered = {}) = 0;
};

} // namespace quillmere
