#pragma once

#include "NotchCore/System/PrivateAPI.h"
#include "Platform/Login/Login.h"

#include <xcb/xcb.h>

#include <functional>

namespace quillmere {

// Locks the screen through the login library, and puts the displays to sleep through the X
// server's power management (DPMS).
class ScreenControl {
public:
    // The X connection to act on; none when the program has none.
    using Display = std::function<xcb_connection_t*()>;

    // Resolves the lock function from `loader` now. Without `display`, the application's own.
    explicit ScreenControl(PrivateAPI::Loader& loader, Display display = nullptr);
    // The process's own, resolved at first use.
    static const ScreenControl& shared();

    bool canLock() const { return lock_ != nullptr; }
    // Whether the login manager took the request; false without a log line when the library
    // lacks the function.
    bool lockScreen() const;
    // Whether the X server switched the displays off.
    bool sleepDisplay() const;

    // Switches the displays of `connection` off now (enabling DPMS first where it is off). False,
    // with a log line, when there is no connection or the server lacks DPMS or refuses.
    static bool sleepDisplays(xcb_connection_t* connection);

private:
    SACLockScreenImmediateFunction lock_ = nullptr;
    Display display_;
};

} // namespace quillmere
