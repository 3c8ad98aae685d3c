#pragma once

#include <xcb/xcb.h>

namespace quillmere {

// The X server connection the application's windows use; none when the application does not
// run on X11 (offscreen, Wayland) or no application object exists.
xcb_connection_t* applicationConnection();

} // namespace quillmere
