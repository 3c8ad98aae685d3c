/*
 * Interns an X11 atom with one blocking round trip. The reply is owned by a unique_ptr that frees
 * it with std::free, and a missing reply yields XCB_NONE.
 */
#include "NotchCore/Support/X11Atom.h"

#include <cstdlib>
#include <memory>

namespace quillmere {

xcb_atom_t internX11Atom(xcb_connection_t* connection, const QByteArray& name, bool onlyIfExists) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, onlyIfExists ? 1 : 0, quint16(name.size()), name.constData());
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_NONE);
}

} // namespace quillmere
