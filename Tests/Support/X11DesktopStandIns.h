#pragma once

// Windows of other programs on the test's X display, each on a connection of its own, as a
// desktop's top panel, a compositing manager and a window manager would have them. Ended with
// the object.
#include "NotchCore/System/X11Connection.h"

#include <QByteArray>
#include <QRect>

#include <xcb/xcb.h>

#include <cstdlib>
#include <vector>

namespace quillmere::test {

namespace x11standins {

inline xcb_atom_t internAtom(xcb_connection_t* connection, const QByteArray& name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, quint16(name.size()), name.constData()),
        nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
}

// A connection of its own, making windows on the screen DISPLAY names (as ":0.1" names the second).
struct OwnConnection {
    OwnConnection() {
        connection = xcb_connect(nullptr, &screen);
        root = screenOf(connection, screen)->root;
    }
    ~OwnConnection() { xcb_disconnect(connection); }
    OwnConnection(const OwnConnection&) = delete;
    OwnConnection& operator=(const OwnConnection&) = delete;

    xcb_window_t makeWindow(const QRect& frame) {
        const xcb_window_t window = xcb_generate_id(connection);
        const uint32_t overrideRedirect = 1;
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, root, qint16(frame.x()),
                          qint16(frame.y()), quint16(frame.width()), quint16(frame.height()), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
        return window;
    }
    void sync() {
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }

    int screen = 0;
    xcb_connection_t* connection;
    xcb_window_t root;
};

} // namespace x11standins

// A panel along the top of the screen that keeps `height` pixels free over `columns` (both ends
// included) with _NET_WM_STRUT_PARTIAL, shown while the object lives.
class TopPanelStandIn {
public:
    TopPanelStandIn(int height, int firstColumn, int lastColumn) {
        window_ = x11.makeWindow(QRect(firstColumn, 0, lastColumn - firstColumn + 1, height));
        const std::vector<uint32_t> strut{
            0, 0, uint32_t(height), 0, 0, 0, 0, 0, uint32_t(firstColumn), uint32_t(lastColumn),
            0, 0};
        xcb_change_property(x11.connection, XCB_PROP_MODE_REPLACE, window_,
                            x11standins::internAtom(x11.connection, "_NET_WM_STRUT_PARTIAL"),
                            XCB_ATOM_CARDINAL, 32, quint32(strut.size()), strut.data());
        xcb_map_window(x11.connection, window_);
        x11.sync();
    }
    // Takes the panel off the screen: the window goes, with its strut.
    void remove() {
        if (window_ != XCB_NONE) {
            xcb_destroy_window(x11.connection, window_);
            x11.sync();
            window_ = XCB_NONE;
        }
    }
    ~TopPanelStandIn() { remove(); }

private:
    x11standins::OwnConnection x11;
    xcb_window_t window_ = XCB_NONE;
};

// Owns the screen's _NET_WM_CM_S<screen> selection as a compositing manager does, without drawing
// anything; gives it up when asked or when it ends.
class CompositorOwnerStandIn {
public:
    CompositorOwnerStandIn() {
        selection_ = x11standins::internAtom(x11.connection,
                                             "_NET_WM_CM_S" + QByteArray::number(x11.screen));
        window_ = x11.makeWindow(QRect(0, 0, 1, 1));
        xcb_set_selection_owner(x11.connection, window_, selection_, XCB_CURRENT_TIME);
        x11.sync();
    }
    void release() {
        if (window_ != XCB_NONE) {
            xcb_set_selection_owner(x11.connection, XCB_NONE, selection_, XCB_CURRENT_TIME);
            xcb_destroy_window(x11.connection, window_);
            x11.sync();
            window_ = XCB_NONE;
        }
    }
    ~CompositorOwnerStandIn() { release(); }

private:
    x11standins::OwnConnection x11;
    xcb_atom_t selection_ = XCB_NONE;
    xcb_window_t window_ = XCB_NONE;
};

// Tells what a window manager tells on the root window, without managing anything: its check
// window (named on the root and on itself) and the window it holds active. Takes both back when
// it ends.
class WindowManagerStandIn {
public:
    WindowManagerStandIn() {
        check_ = x11.makeWindow(QRect(0, 0, 1, 1));
        for (const xcb_window_t window : {x11.root, check_}) {
            xcb_change_property(x11.connection, XCB_PROP_MODE_REPLACE, window,
                                atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 32, 1, &check_);
        }
        x11.sync();
    }
    // Names `window` the active one (none: no window is).
    void setActive(xcb_window_t window) {
        xcb_change_property(x11.connection, XCB_PROP_MODE_REPLACE, x11.root,
                            atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1, &window);
        x11.sync();
    }
    ~WindowManagerStandIn() {
        xcb_delete_property(x11.connection, x11.root, atom("_NET_ACTIVE_WINDOW"));
        xcb_delete_property(x11.connection, x11.root, atom("_NET_SUPPORTING_WM_CHECK"));
        xcb_destroy_window(x11.connection, check_);
        x11.sync();
    }

private:
    xcb_atom_t atom(const QByteArray& name) {
        return x11standins::internAtom(x11.connection, name);
    }

    x11standins::OwnConnection x11;
    xcb_window_t check_ = XCB_NONE;
};

} // namespace quillmere::test
