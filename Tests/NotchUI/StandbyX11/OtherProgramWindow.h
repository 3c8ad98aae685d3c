#pragma once

// A window of another program on a connection of its own, as a notification bubble, a tooltip, a
// menu or a program that wants the keys has one: it takes the focus or the keyboard, is mapped or
// raised over everything, and counts the keys and clicks it receives.
#include <QPoint>
#include <QRect>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace quillmere::test {

class OtherProgramWindow {
public:
    // Unmapped; outside the window manager's care when `overrideRedirect`, as pop-ups are.
    explicit OtherProgramWindow(const QRect& frame, bool overrideRedirect = true)
        : connection_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(connection_)) {
            return;
        }
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        root_ = screen->root;
        window_ = xcb_generate_id(connection_);
        const quint32 values[] = {overrideRedirect ? 1u : 0u,
                                  XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_BUTTON_PRESS};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, root_, qint16(frame.x()),
                          qint16(frame.y()), quint16(frame.width()), quint16(frame.height()), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        sync();
    }
    ~OtherProgramWindow() { xcb_disconnect(connection_); }
    OtherProgramWindow(const OtherProgramWindow&) = delete;
    OtherProgramWindow& operator=(const OtherProgramWindow&) = delete;

    bool isConnected() const { return window_ != XCB_NONE; }
    xcb_window_t id() const { return window_; }

    // Mapped on top of its siblings, as a new window is.
    void map() {
        const quint32 above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(connection_, window_, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        xcb_map_window(connection_, window_);
        sync();
    }
    void unmap() {
        xcb_unmap_window(connection_, window_);
        sync();
    }
    // Lets every click through to what lies below, as a compositor's overlay window does.
    void takeNoInput() {
        xcb_shape_rectangles(connection_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT,
                             XCB_CLIP_ORDERING_UNSORTED, window_, 0, 0, 0, nullptr);
        sync();
    }
    // Takes clicks again: the input shape is the window's whole area once more.
    void takeInput() {
        xcb_shape_mask(connection_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, window_, 0, 0, XCB_NONE);
        sync();
    }
    // Holds the keyboard, as an open menu does; whether it got it.
    bool grabKeyboard() {
        auto* reply =
            xcb_grab_keyboard_reply(connection_,
                                    xcb_grab_keyboard(connection_, 0, window_, XCB_CURRENT_TIME,
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                    nullptr);
        const bool got = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(reply);
        return got;
    }
    // Takes the focus and the keyboard in one go, as a launcher opened by a hot key may: the
    // server is held meanwhile, so that no other client's request (the shield's take-back of the
    // focus) comes between them. Whether it got the keyboard.
    bool takeFocusAndGrabKeyboard() {
        xcb_grab_server(connection_);
        xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, window_, XCB_CURRENT_TIME);
        const xcb_grab_keyboard_cookie_t grab = xcb_grab_keyboard(
            connection_, 0, window_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        xcb_ungrab_server(connection_);
        auto* reply = xcb_grab_keyboard_reply(connection_, grab, nullptr);
        const bool got = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(reply);
        return got;
    }
    void ungrabKeyboard() {
        xcb_ungrab_keyboard(connection_, XCB_CURRENT_TIME);
        sync();
    }
    void moveTo(QPoint topLeft) {
        const qint32 at[] = {topLeft.x(), topLeft.y()};
        xcb_configure_window(connection_, window_, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, at);
        sync();
    }
    void raise() {
        const quint32 above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(connection_, window_, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        sync();
    }
    void takeFocus() {
        xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, window_, XCB_CURRENT_TIME);
        sync();
    }
    bool hasFocus() {
        auto* focus =
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr);
        const bool own = focus && focus->focus == window_;
        std::free(focus);
        return own;
    }
    // Whether a viewable window lies above it.
    bool covered() {
        auto* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr);
        if (!tree) {
            return false;
        }
        const xcb_window_t* children = xcb_query_tree_children(tree);
        const int count = xcb_query_tree_children_length(tree);
        bool above = false;
        bool found = false;
        for (int i = 0; i < count; ++i) {
            if (found && !above) {
                auto* attributes = xcb_get_window_attributes_reply(
                    connection_, xcb_get_window_attributes(connection_, children[i]), nullptr);
                above = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
                std::free(attributes);
            }
            found = found || children[i] == window_;
        }
        std::free(tree);
        return above;
    }

    // Where the pointer is on the screen.
    QPoint pointer() {
        auto* reply =
            xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr);
        const QPoint at = reply ? QPoint(reply->root_x, reply->root_y) : QPoint();
        std::free(reply);
        return at;
    }

    // The keys and clicks it has received so far.
    int keys() {
        read();
        return keys_;
    }
    int clicks() {
        read();
        return clicks_;
    }

private:
    void sync() {
        std::free(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }
    void read() {
        sync();
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            switch (event->response_type & ~0x80) {
            case XCB_KEY_PRESS:
                ++keys_;
                break;
            case XCB_BUTTON_PRESS:
                ++clicks_;
                break;
            default:
                break;
            }
            std::free(event);
        }
    }

    xcb_connection_t* connection_;
    xcb_window_t root_ = XCB_NONE;
    xcb_window_t window_ = XCB_NONE;
    int keys_ = 0;
    int clicks_ = 0;
};

} // namespace quillmere::test
