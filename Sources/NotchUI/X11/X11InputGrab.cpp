/*
 * Holds an active grab of the keyboard and pointer on a second X connection, opened on the first
 * take and read whenever its socket becomes readable. take grabs the keyboard and then the
 * pointer, and undoes the keyboard grab if the pointer's fails. drain reports each burst of input
 * and the screen saver's start, and after a release checks whether a waiting release can go
 * through. releaseWhenFree lets go only once no key or button it is watching is down. release lets
 * go at once.
 */
#include "NotchUI/X11/X11InputGrab.h"

#include "NotchCore/System/X11Connection.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace quillmere {

X11InputGrab::X11InputGrab(QObject* parent) : QObject(parent) {}

// The notifier goes first: it watches the connection's descriptor, which xcb_disconnect closes.
X11InputGrab::~X11InputGrab() {
    notifier_.reset();
    if (connection_) {
        // Closing the connection ends its grabs.
        xcb_disconnect(connection_);
    }
}

// Made once and owned by the application object as its Qt child.
X11InputGrab& X11InputGrab::shared() {
    static auto* grab = new X11InputGrab(QCoreApplication::instance());
    return *grab;
}

// Repeated calls keep the first connection. The screen saver is optional: without the extension
// saverEvent_ stays 0 and only the grab works.
bool X11InputGrab::connect() {
    if (connection_) {
        return true;
    }
    xcb_connection_t* connection = openX11Connection();
    if (!connection) {
        return false;
    }
    connection_ = connection;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    const xcb_query_extension_reply_t* saver =
        xcb_get_extension_data(connection_, &xcb_screensaver_id);
    if (saver && saver->present) {
        // The base code: drain matches the notify event as first_event + XCB_SCREENSAVER_NOTIFY.
        saverEvent_ = saver->first_event;
        xcb_screensaver_select_input(connection_, root_, XCB_SCREENSAVER_EVENT_NOTIFY_MASK);
        xcb_flush(connection_);
    }
    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection_),
                                                  QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { drain(); });
    return true;
}

// While held, a new take only swaps the handler and cancels a waiting release, keeping the keys
// and buttons already watched. False means no X display or a refused grab.
bool X11InputGrab::take(std::function<void()> onInput) {
    if (held_) {
        releasing_ = false;
        onInput_ = std::move(onInput);
        return true;
    }
    if (!connect()) {
        return false;
    }
    // Motion counts as input too, so moving the pointer alone reports it.
    constexpr quint16 pointerEvents =
        XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION;
    // Both or neither: the window manager's shortcuts and other programs' clicks go on otherwise.
    xcb_grab_keyboard_reply_t* keyboard =
        xcb_grab_keyboard_reply(connection_,
                                xcb_grab_keyboard(connection_, 0, root_, XCB_CURRENT_TIME,
                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                nullptr);
    // A failed request gives a null reply, which counts as refused.
    const bool keys = keyboard && keyboard->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(keyboard);
    if (!keys) {
        xcb_flush(connection_);
        return false;
    }
    xcb_grab_pointer_reply_t* pointer = xcb_grab_pointer_reply(
        connection_,
        xcb_grab_pointer(connection_, 0, root_, pointerEvents, XCB_GRAB_MODE_ASYNC,
                         XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
        nullptr);
    const bool buttons = pointer && pointer->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(pointer);
    if (!buttons) {
        // Undone so that neither device stays grabbed.
        xcb_ungrab_keyboard(connection_, XCB_CURRENT_TIME);
        xcb_flush(connection_);
        return false;
    }
    held_ = true;
    releasing_ = false;
    // Only presses made during this hold are watched.
    keys_.clear();
    buttons_.clear();
    onInput_ = std::move(onInput);
    return true;
}

void X11InputGrab::releaseWhenFree() {
    if (!held_) {
        return;
    }
    // Cleared first: nothing more is reported while the release waits.
    onInput_ = nullptr;
    releasing_ = true;
    // The key that ended the screen may be down before its press has been read here.
    keys_ += keysDown();
    buttons_ += buttonsDown();
    releaseIfFree();
}

// Also clears a waiting release when nothing is held.
void X11InputGrab::release() {
    onInput_ = nullptr;
    releasing_ = false;
    keys_.clear();
    buttons_.clear();
    if (!held_) {
        return;
    }
    held_ = false;
    xcb_ungrab_keyboard(connection_, XCB_CURRENT_TIME);
    xcb_ungrab_pointer(connection_, XCB_CURRENT_TIME);
    xcb_flush(connection_);
}

void X11InputGrab::onScreenSaver(std::function<void()> handler) {
    onScreenSaver_ = std::move(handler);
}

void X11InputGrab::releaseIfFree() {
    if (!releasing_) {
        return;
    }
    // Asked of the server rather than counted from the events: a key's repeat comes as a release
    // and a press, and the key is still down between them.
    if (keys_.intersects(keysDown()) || buttons_.intersects(buttonsDown())) {
        return;
    }
    release();
}

// X key codes run from 8 to 255. Code 38, for example, is bit 6 of byte 4. A failed query returns
// an empty set, which releaseIfFree treats as nothing down.
QSet<quint32> X11InputGrab::keysDown() {
    QSet<quint32> down;
    xcb_query_keymap_reply_t* reply =
        xcb_query_keymap_reply(connection_, xcb_query_keymap(connection_), nullptr);
    if (!reply) {
        return down;
    }
    // One bit per key code.
    for (quint32 code = 8; code < 256; ++code) {
        if (reply->keys[code / 8] & (1u << (code % 8))) {
            down.insert(code);
        }
    }
    std::free(reply);
    return down;
}

QSet<quint32> X11InputGrab::buttonsDown() {
    QSet<quint32> down;
    xcb_query_pointer_reply_t* reply =
        xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr);
    if (!reply) {
        return down;
    }
    for (quint32 button = 1; button <= 5; ++button) {
        // Button n is the mask bit BUTTON_1 shifted by n-1: button 3 gives BUTTON_3.
        if (reply->mask & (XCB_KEY_BUT_MASK_BUTTON_1 << (button - 1))) {
            down.insert(button);
        }
    }
    std::free(reply);
    return down;
}

void X11InputGrab::drain() {
    bool input = false;
    bool released = false;
    bool saverOn = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        // The top bit marks events sent by another client; it is masked off so those events are
        // handled like the server's own.
        const quint8 type = event->response_type & ~0x80;
        // Checked for 0 first, so that without the extension a core event is never taken for the
        // saver's.
        if (saverEvent_ && type == saverEvent_ + XCB_SCREENSAVER_NOTIFY) {
            saverOn = saverOn || reinterpret_cast<xcb_screensaver_notify_event_t*>(event)->state ==
                                     XCB_SCREENSAVER_STATE_ON;
        }
        switch (type) {
        case XCB_KEY_PRESS:
            keys_.insert(reinterpret_cast<xcb_key_press_event_t*>(event)->detail);
            input = true;
            break;
        case XCB_BUTTON_PRESS:
            buttons_.insert(reinterpret_cast<xcb_button_press_event_t*>(event)->detail);
            input = true;
            break;
        case XCB_MOTION_NOTIFY:
            input = true;
            break;
        case XCB_KEY_RELEASE:
        case XCB_BUTTON_RELEASE:
            // Releases are not removed from the sets; releaseIfFree asks the server instead.
            released = true;
            break;
        default:
            break;
        }
        std::free(event);
    }
    // A null from xcb_poll_for_event means either an empty queue or a broken connection, so the
    // connection's error is checked here.
    if (xcb_connection_has_error(connection_)) {
        // The server has gone: nothing is held any more, and nothing can be.
        notifier_.reset();
        xcb_disconnect(connection_);
        connection_ = nullptr;
        saverEvent_ = 0;
        held_ = false;
        releasing_ = false;
        return;
    }
    if (saverOn && onScreenSaver_) {
        // Copied before the call, so the handler may replace or clear its own slot while it runs.
        const auto handler = onScreenSaver_;
        handler();
    }
    // The screen saver is reported even while nothing is held; input is reported only during a
    // grab.
    if (!held_) {
        return;
    }
    // A burst of input is one report: the handler runs once per wake-up.
    if (input && onInput_) {
        const auto handler = onInput_;
        handler();
    }
    // While a release waits, every wake-up checks again; releaseIfFree does nothing otherwise.
    if (released || releasing_) {
        releaseIfFree();
    }
}

} // namespace quillmere
