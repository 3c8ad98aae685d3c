#pragma once

#include <xcb/xcb.h>

namespace quillmere {

// The X server connection the application's windows use; none when the application does not
// run on X11 (offscreen, Wayland) or no application object exists.
xcb_connection_t* applicationConnection();

// A new connection of the caller's own to the application's X server, for events and grabs
// that must not mix with Qt's; none off X11 or when the server turns it away. The caller
// disconnects it. `screen`, when given, receives the number of the display's default screen (the
// one DISPLAY names, as in ":0.1"), where the application's windows are.
xcb_connection_t* openX11Connection(int* screen = nullptr);

// The screen numbered `number` of the connection's server; the first when there is no such one.
const xcb_screen_t* screenOf(xcb_connection_t* connection, int number);

// The display's default screen on `connection`, a connection to the display DISPLAY names (the
// application's, or one from openX11Connection): the screen DISPLAY names, as in ":0.1", where the
// application's windows are, and whose root its hot keys, work area and desktop hints belong to.
const xcb_screen_t* defaultScreen(xcb_connection_t* connection);

} // namespace quillmere
