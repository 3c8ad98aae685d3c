#pragma once

#include "NotchCore/Notifications/FocusShortcutNames.h"

#include <functional>
#include <optional>

namespace quillmere {

// Switches the desktop's focus mode (do not disturb) through the user's two shortcuts, and
// remembers a hold it started so that a hold left by an earlier run can be released. Answers
// and reports arrive on the main thread.
class FocusControl {
public:
    virtual ~FocusControl() = default;

    // Learns whether both shortcuts are installed and reports it through `onChange`.
    virtual void check() = 0;
    // Starts the focus-on shortcut and marks the hold; false when nothing was started.
    virtual bool enable() = 0;
    // Starts the focus-off shortcut; unless forced, only while this run holds the focus mode.
    virtual bool disable(bool force) = 0;
    // The quit-time form of `disable`: the shortcut has run when this returns.
    virtual void disableNow(bool force) { disable(force); }
    // This run switched the focus mode on and has not switched it off.
    virtual bool isHolding() const = 0;
    // Once per run: ends a hold an earlier run left behind; whether it did.
    virtual bool releaseStaleHold() = 0;
    virtual void setNames(const FocusShortcutNames& names) = 0;

    // Both shortcuts present, missing, or not known yet.
    std::function<void(std::optional<bool>)> onChange;
    // A shortcut run failed; true when switching on failed.
    std::function<void(bool switchingOn)> onFailure;
};

} // namespace quillmere
