/*
 * Locks the screen through a login-library function resolved at construction, and switches
 * displays off through the X server's DPMS extension. `sleepDisplay` asks the stored callback for
 * a connection on each call and passes it to the static `sleepDisplays`. That function checks that
 * DPMS is present and capable, enables it when it is off, then forces the off level.
 */
#include "NotchCore/System/ScreenControl.h"

#include "NotchCore/Support/Log.h"
#include "NotchCore/System/X11Connection.h"

#include <xcb/dpms.h>

#include <cstdlib>

namespace quillmere {

ScreenControl::ScreenControl(PrivateAPI::Loader& loader, Display display)
    : lock_(loader.function<SACLockScreenImmediateFunction>("SACLockScreenImmediate",
                                                            PrivateAPI::Library::login)),
      display_(display ? std::move(display) : Display(applicationConnection)) {}

const ScreenControl& ScreenControl::shared() {
    static const ScreenControl control(PrivateAPI::shared());
    return control;
}

bool ScreenControl::lockScreen() const {
    if (lock_ == nullptr) {
        return false;
    }
    qCInfo(Log::system()) << "Блокируем экран";
    // Only a zero return from the lock function counts as success.
    return lock_() == 0;
}

bool ScreenControl::sleepDisplay() const {
    return sleepDisplays(display_());
}

bool ScreenControl::sleepDisplays(xcb_connection_t* connection) {
    if (connection == nullptr || xcb_connection_has_error(connection) != 0) {
        qCCritical(Log::system()) << "Экраны не уснули: нет X-сервера";
        return false;
    }
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_dpms_id);
    // When the extension is absent the capability request is never sent, and the null reply reads
    // as no DPMS.
    xcb_dpms_capable_reply_t* capable =
        extension != nullptr && extension->present
            ? xcb_dpms_capable_reply(connection, xcb_dpms_capable(connection), nullptr)
            : nullptr;
    const bool hasDpms = capable != nullptr && capable->capable;
    std::free(capable);
    if (!hasDpms) {
        qCCritical(Log::system()) << "Экраны не уснули: у X-сервера нет DPMS";
        return false;
    }
    // Forcing a level is refused while DPMS is disabled.
    xcb_dpms_info_reply_t* info =
        xcb_dpms_info_reply(connection, xcb_dpms_info(connection), nullptr);
    const bool enabled = info != nullptr && info->state;
    std::free(info);
    // A failure to enable is only freed, not reported; it surfaces as the refused force-level
    // request below.
    if (!enabled) {
        if (xcb_generic_error_t* error =
                xcb_request_check(connection, xcb_dpms_enable_checked(connection))) {
            std::free(error);
        }
    }
    xcb_generic_error_t* error = xcb_request_check(
        connection, xcb_dpms_force_level_checked(connection, XCB_DPMS_DPMS_MODE_OFF));
    if (error != nullptr) {
        qCCritical(Log::system()) << "Экраны не уснули: X-сервер отказал, код" << error->error_code;
        std::free(error);
        return false;
    }
    return true;
}

} // namespace quillmere
