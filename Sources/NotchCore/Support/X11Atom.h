#pragma once

#include <QByteArray>

#include <xcb/xcb.h>

namespace quillmere {

// The atom named `name` on `connection`, made if the server has none yet, unless `onlyIfExists`;
// XCB_NONE where the server does not answer (or, with `onlyIfExists`, has no such atom). Waits
// for the server's answer.
xcb_atom_t internX11Atom(xcb_connection_t* connection, const QByteArray& name,
                         bool onlyIfExists = false);

} // namespace quillmere
