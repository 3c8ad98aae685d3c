/*
 * Provides access to the X server in three ways: the application's own xcb connection taken from
 * Qt's native interface, a separate new connection opened only on the xcb platform, and screen
 * lookup by number, including the screen that DISPLAY names.
 */
#include "NotchCore/System/X11Connection.h"

#include <QGuiApplication>

#include <cstdlib>

namespace quillmere {

xcb_connection_t* applicationConnection() {
    auto* app = qGuiApp;
    if (!app) {
        return nullptr;
    }
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_connection_t* openX11Connection(int* screen) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return nullptr;
    }
    xcb_connection_t* connection = xcb_connect(nullptr, screen);
    // On failure xcb_connect returns a connection flagged with an error rather than null, and that
    // connection must still be disconnected to free it.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return connection;
}

const xcb_screen_t* screenOf(xcb_connection_t* connection, int number) {
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    const xcb_screen_t* first = screens.data;
    for (int index = 0; screens.rem > 0; xcb_screen_next(&screens), ++index) {
        if (index == number) {
            return screens.data;
        }
    }
    // A number past the last screen, such as 3 on a one-screen server, falls back to the first
    // screen.
    return first;
}

const xcb_screen_t* defaultScreen(xcb_connection_t* connection) {
    // What xcb_connect reads from DISPLAY for its screen number, read the same way.
    char* host = nullptr;
    int display = 0;
    int screen = 0;
    // When DISPLAY is unset or malformed, parsing fails and screen 0 is used.
    if (!xcb_parse_display(nullptr, &host, &display, &screen)) {
        screen = 0;
    }
    std::free(host);
    return screenOf(connection, screen);
}

} // namespace quillmere
