#pragma once

// Header only: the X11 test programs that use it link xcb, the rest of the support library does
// not.
#include "NotchCore/System/X11Connection.h"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <QtGlobal>

#include <cstdlib>
#include <initializer_list>
#include <iterator>

namespace quillmere::test {

// Another client of the test's X server, as a keyboard or another program on the desktop: it
// presses keys through XTest and can hold grabs of its own, on the screen DISPLAY names. Keys are
// named by keysym.
class XTestKeyboard {
public:
    XTestKeyboard()
        : connection(xcb_connect(nullptr, &screen)),
          root(quillmere::screenOf(connection, screen)->root),
          symbols(xcb_key_symbols_alloc(connection)) {}
    ~XTestKeyboard() {
        xcb_key_symbols_free(symbols);
        xcb_disconnect(connection);
    }
    XTestKeyboard(const XTestKeyboard&) = delete;
    XTestKeyboard& operator=(const XTestKeyboard&) = delete;

    // Reads the keymap again (after a layout change).
    void reload() {
        xcb_key_symbols_free(symbols);
        symbols = xcb_key_symbols_alloc(connection);
    }
    // The keyboard's code for the key that carries `keysym` in any group; 0 when none does.
    xcb_keycode_t code(quint32 keysym) const {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
        const xcb_keycode_t first = codes ? codes[0] : 0;
        std::free(codes);
        return first;
    }

    void send(quint8 type, quint32 keysym) {
        xcb_test_fake_input(connection, type, code(keysym), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(connection);
    }
    void down(quint32 keysym) { send(XCB_KEY_PRESS, keysym); }
    void up(quint32 keysym) { send(XCB_KEY_RELEASE, keysym); }
    // Presses `keysym` with the modifier keys held, and waits until the server has it all.
    void tap(quint32 keysym, std::initializer_list<quint32> modifiers = {}) {
        for (quint32 m : modifiers) {
            down(m);
        }
        down(keysym);
        up(keysym);
        for (quint32 m : modifiers) {
            up(m);
        }
        sync();
    }
    // Presses the keys in order and lets them go in the reverse order.
    void chord(std::initializer_list<quint32> keys) {
        for (quint32 key : keys) {
            down(key);
        }
        for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) {
            up(*it);
        }
    }
    // Puts the pointer at `x`, `y` on this client's screen, where keys then go while the focus
    // follows the pointer (the server's own focus). A warp: Xvfb moves no XTest motion across
    // screens.
    void pointAt(qint16 x, qint16 y) {
        xcb_warp_pointer(connection, XCB_NONE, root, 0, 0, 0, 0, x, y);
        sync();
    }
    // A round trip: every request sent so far has been handled.
    void sync() {
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }

    // Grabs the key of `keysym` with the modifier `mask` on the root window; false when another
    // client holds it.
    bool grabKey(quint32 keysym, quint16 mask) {
        xcb_generic_error_t* error = xcb_request_check(
            connection, xcb_grab_key_checked(connection, 0, root, mask, code(keysym),
                                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        std::free(error);
        return error == nullptr;
    }
    // Whether this client can take the whole keyboard now; gives it back at once.
    bool canGrabKeyboard() {
        auto* reply =
            xcb_grab_keyboard_reply(connection,
                                    xcb_grab_keyboard(connection, 0, root, XCB_CURRENT_TIME,
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                    nullptr);
        const bool ok = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(reply);
        if (ok) {
            xcb_ungrab_keyboard(connection, XCB_CURRENT_TIME);
            sync();
        }
        return ok;
    }

    int screen = 0;
    xcb_connection_t* connection;
    xcb_window_t root;
    xcb_key_symbols_t* symbols;
};

} // namespace quillmere::test
