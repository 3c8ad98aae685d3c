#pragma once

// The user's mouse and keys on the test's X server, through XTest on a connection of its own,
// and the server's stacking order of top-level windows.
#include <QList>
#include <QPoint>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <cstdlib>

namespace quillmere::test {

class FakeInput {
public:
    FakeInput() : connection_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(connection_)) {
            return;
        }
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        symbols_ = xcb_key_symbols_alloc(connection_);
    }
    ~FakeInput() {
        if (ownWindow_ != XCB_NONE) {
            xcb_destroy_window(connection_, ownWindow_);
        }
        if (symbols_) {
            xcb_key_symbols_free(symbols_);
        }
        xcb_disconnect(connection_);
    }
    FakeInput(const FakeInput&) = delete;
    FakeInput& operator=(const FakeInput&) = delete;

    bool isConnected() const { return screen_ != nullptr; }

    void moveTo(QPoint point) { fake(XCB_MOTION_NOTIFY, 0, point.x(), point.y()); }
    // Buttons 4 and 5 are the wheel's steps.
    void click(quint8 button = 1) {
        fake(XCB_BUTTON_PRESS, button);
        fake(XCB_BUTTON_RELEASE, button);
    }
    void key(quint32 keysym) {
        press(keysym);
        release(keysym);
    }
    // A key held down, and let go.
    void press(quint32 keysym) { fake(XCB_KEY_PRESS, code(keysym)); }
    void release(quint32 keysym) { fake(XCB_KEY_RELEASE, code(keysym)); }

    // A small window of this client's own on screen that takes the keyboard focus, as a window
    // manager's own window holds it while none of its windows is active.
    xcb_window_t holdFocus() {
        if (ownWindow_ == XCB_NONE) {
            ownWindow_ = xcb_generate_id(connection_);
            const quint32 values[] = {1};
            xcb_create_window(connection_, XCB_COPY_FROM_PARENT, ownWindow_, screen_->root, 0, 0,
                              10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                              XCB_CW_OVERRIDE_REDIRECT, values);
            xcb_map_window(connection_, ownWindow_);
        }
        xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, ownWindow_,
                            XCB_CURRENT_TIME);
        return focus();
    }
    // Who has the keyboard focus now.
    xcb_window_t focus() {
        xcb_get_input_focus_reply_t* reply =
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr);
        const xcb_window_t holder = reply ? reply->focus : XCB_NONE;
        std::free(reply);
        return holder;
    }

    // Whether the focus is on an input-only window over the whole screen, as the standby
    // screen's shield is while up.
    bool focusShielded() {
        const xcb_window_t window = focus();
        if (window == XCB_NONE || window == XCB_INPUT_FOCUS_POINTER_ROOT) {
            return false;
        }
        auto* attributes = xcb_get_window_attributes_reply(
            connection_, xcb_get_window_attributes(connection_, window), nullptr);
        auto* geometry =
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
        const bool shield = attributes && geometry &&
                            attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY &&
                            geometry->width == screen_->width_in_pixels &&
                            geometry->height == screen_->height_in_pixels;
        std::free(attributes);
        std::free(geometry);
        return shield;
    }

    // The root's children, bottom to top.
    QList<xcb_window_t> stacking() {
        QList<xcb_window_t> out;
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, screen_->root), nullptr);
        if (!tree) {
            return out;
        }
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            out.append(children[i]);
        }
        std::free(tree);
        return out;
    }

private:
    quint8 code(quint32 keysym) {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols_, keysym);
        const quint8 found = codes ? codes[0] : 0;
        std::free(codes);
        return found;
    }
    void fake(quint8 type, quint8 detail, int x = 0, int y = 0) {
        xcb_test_fake_input(connection_, type, detail, XCB_CURRENT_TIME,
                            type == XCB_MOTION_NOTIFY ? screen_->root : XCB_NONE, qint16(x),
                            qint16(y), 0);
        // A round trip: the server has handled the input when this returns.
        std::free(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

    xcb_connection_t* connection_;
    xcb_screen_t* screen_ = nullptr;
    xcb_key_symbols_t* symbols_ = nullptr;
    xcb_window_t ownWindow_ = XCB_NONE;
};

} // namespace quillmere::test
