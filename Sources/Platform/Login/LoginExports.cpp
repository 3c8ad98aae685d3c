/*
 * Exports the screen lock: it sends Lock to the login manager's auto session on the system bus and
 * turns a missing reply into 1.
 */
#include "Platform/Login/Login.h"

#include "Platform/PrivateFrameworks/SystemBus.h"

using quillmere::platform::callSystemBus;

#define LOGIN_EXPORT __attribute__((visibility("default")))

extern "C" {

LOGIN_EXPORT int32_t SACLockScreenImmediate(void) {
    DBusMessage* reply = callSystemBus(dbus_message_new_method_call(
        "org.freedesktop.login1", "/org/freedesktop/login1/session/auto",
        "org.freedesktop.login1.Session", "Lock"));
    if (reply == nullptr) {
        return 1;
    }
    dbus_message_unref(reply);
    return 0;
}

} // extern "C"
