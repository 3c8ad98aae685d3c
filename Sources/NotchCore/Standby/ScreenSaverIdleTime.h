#pragma once

#include <optional>

struct xcb_connection_t;

namespace quillmere {

// Seconds since the user's last input, as the X server's screen-saver extension counts them: one
// round trip. None without an X display, without the extension, or when the server gives no
// answer.
class ScreenSaverIdleTime {
public:
    // On the application's own X connection.
    static std::optional<double> seconds();
    static std::optional<double> seconds(xcb_connection_t* connection);
};

} // namespace quillmere
