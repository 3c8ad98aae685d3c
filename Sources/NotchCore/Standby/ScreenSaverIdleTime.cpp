/*
 * Reads the user's idle time from the X screen-saver extension with one query on the root window
 * of the connection's default screen. Each failure along the way, such as no connection, no
 * extension, no screen or no reply, becomes an empty result rather than an error.
 */
#include "NotchCore/Standby/ScreenSaverIdleTime.h"

#include "NotchCore/System/X11Connection.h"

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace quillmere {

std::optional<double> ScreenSaverIdleTime::seconds() {
    return seconds(applicationConnection());
}

std::optional<double> ScreenSaverIdleTime::seconds(xcb_connection_t* connection) {
    if (!connection || xcb_connection_has_error(connection)) {
        return std::nullopt;
    }
    // Cached by xcb after the first ask, so a missing extension costs nothing later.
    const xcb_query_extension_reply_t* extension =
        xcb_get_extension_data(connection, &xcb_screensaver_id);
    if (!extension || !extension->present) {
        return std::nullopt;
    }
    const xcb_screen_t* screen = defaultScreen(connection);
    if (!screen) {
        return std::nullopt;
    }
    xcb_screensaver_query_info_reply_t* reply = xcb_screensaver_query_info_reply(
        connection, xcb_screensaver_query_info(connection, screen->root), nullptr);
    if (!reply) {
        return std::nullopt;
    }
    // The server counts milliseconds, so 90500 becomes 90.5 seconds; the reply is freed once the
    // value is taken.
    const double idle = reply->ms_since_user_input / 1000.0;
    std::free(reply);
    return idle;
}

} // namespace quillmere
