/*
 * Reads, takes and hands back the X keyboard focus on the application's own connection. Every
 * focus change goes through `setFocusChecked`, which waits for the server's answer so callers
 * learn whether the window could take it. `giveBack` builds on `giveTo` with a chain of fallbacks.
 * `heldKeys` reads the server's key bitmap.
 */
#include "NotchUI/X11/X11KeyboardFocus.h"

#include "NotchCore/System/X11Connection.h"
#include "NotchUI/X11/X11NativeWindow.h"
#include "NotchUI/X11/X11WindowManager.h"

#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>

namespace quillmere {

namespace {

// Sets the focus and waits for the server's answer: a window that is not viewable refuses it.
bool setFocusChecked(xcb_connection_t* connection, xcb_window_t window) {
    // `xcb_request_check` flushes and blocks until the server answers. The error is freed at once;
    // only whether one came back counts.
    xcb_generic_error_t* error = xcb_request_check(
        connection,
        xcb_set_input_focus_checked(connection, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME));
    std::free(error);
    return error == nullptr;
}

} // namespace

std::optional<X11KeyboardFocus::Holder> X11KeyboardFocus::current() {
    xcb_connection_t* connection = applicationConnection();
    if (!connection) {
        return std::nullopt;
    }
    // A null reply, on an error or a lost connection, answers nullopt, as having no display does.
    xcb_get_input_focus_reply_t* reply =
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    if (!reply) {
        return std::nullopt;
    }
    const Holder holder = reply->focus;
    std::free(reply);
    return holder;
}

bool X11KeyboardFocus::take(QWidget* window) {
    xcb_connection_t* connection = applicationConnection();
    const xcb_window_t id = nativeWindow(window);
    return connection && id != XCB_NONE && setFocusChecked(connection, id);
}

bool X11KeyboardFocus::holds(QWidget* window) {
    const xcb_window_t id = nativeWindow(window);
    const std::optional<Holder> holder = current();
    // Without a native window `id` is XCB_NONE (0), and a focus of None is 0 too; the `id` check
    // keeps that case from answering true.
    return id != XCB_NONE && holder && *holder == id;
}

bool X11KeyboardFocus::giveTo(Holder holder) {
    xcb_connection_t* connection = applicationConnection();
    return connection && setFocusChecked(connection, holder);
}

void X11KeyboardFocus::giveBack(Holder holder) {
    if (giveTo(holder)) {
        return;
    }
    // Tried only when the earlier holder refused the focus. The result of the last `giveTo` below
    // is not looked at.
    if (const std::optional<X11WindowManager::Window> active = X11WindowManager::activeWindow();
        active && giveTo(*active)) {
        return;
    }
    giveTo(X11WindowManager::running() ? Holder(XCB_NONE) : Holder(XCB_INPUT_FOCUS_POINTER_ROOT));
}

QSet<quint32> X11KeyboardFocus::heldKeys() {
    QSet<quint32> held;
    xcb_connection_t* connection = applicationConnection();
    if (!connection) {
        return held;
    }
    xcb_query_keymap_reply_t* reply =
        xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr);
    if (!reply) {
        return held;
    }
    // One bit per key code.
    for (quint32 code = 8; code < 256; ++code) {
        // Each key code has one bit: code 38 is bit 6 of byte 4. The loop starts at 8 because X
        // key codes below 8 never occur.
        if (reply->keys[code / 8] & (1u << (code % 8))) {
            held.insert(code);
        }
    }
    std::free(reply);
    return held;
}

} // namespace quillmere
