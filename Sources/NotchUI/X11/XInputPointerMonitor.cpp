/*
 * Watches raw button presses and pointer motion from all master devices by selecting X Input raw
 * events on the root through the application's connection and reading them in a Qt native event
 * filter. start records the connection, the extension's opcode and the root once, selects the
 * events asked for, then stores them with the handler and installs the filter once. stop selects
 * nothing and drops the handler but leaves the filter installed. shared keeps one monitor, held
 * through ApplicationLifetime.
 */
#include "NotchUI/X11/XInputPointerMonitor.h"

#include "NotchCore/Support/ApplicationLifetime.h"
#include "NotchCore/System/X11Connection.h"

#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdlib>

namespace quillmere {

XInputPointerMonitor& XInputPointerMonitor::shared() {
    // A native event filter: it goes with the application.
    static XInputPointerMonitor* monitor = nullptr;
    return ApplicationLifetime::own(monitor, [] { return new XInputPointerMonitor(); });
}

// stop talks to the server over the application's connection, so it runs only while an application
// exists.
XInputPointerMonitor::~XInputPointerMonitor() {
    if (QCoreApplication::instance()) {
        stop();
    }
}

bool XInputPointerMonitor::start(Events events, Handler handler) {
    // Connection, opcode and root are found once; later starts only select again.
    if (!connection_) {
        xcb_connection_t* connection = applicationConnection();
        if (!connection || xcb_connection_has_error(connection)) {
            return false;
        }
        const xcb_query_extension_reply_t* extension =
            xcb_get_extension_data(connection, &xcb_input_id);
        if (!extension || !extension->present) {
            return false;
        }
        // The server wants a client to agree on a version of the extension before it selects
        // raw events, and refuses a lower version than the one agreed. Qt agrees on one for its
        // own input on this connection; the selection below fails without it.
        connection_ = connection;
        opcode_ = extension->major_opcode;
        root_ = defaultScreen(connection_)->root;
    }
    // On failure the previous events and handler stay as they were.
    if (!select(events)) {
        return false;
    }
    events_ = events;
    handler_ = std::move(handler);
    // Installed only once; afterwards the filter ignores events whenever handler_ is empty.
    if (!filtering_) {
        QCoreApplication::instance()->installNativeEventFilter(this);
        filtering_ = true;
    }
    return true;
}

void XInputPointerMonitor::stop() {
    if (connection_) {
        // Empty Events selects nothing.
        select({});
    }
    handler_ = nullptr;
    events_ = {};
}

bool XInputPointerMonitor::select(Events events) {
    // One event mask header followed by its one 32-bit mask word, laid out as the protocol reads
    // them; mask_len 1 counts that word.
    struct {
        xcb_input_event_mask_t head;
        quint32 mask;
    } request{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, 0};
    if (events.clicks) {
        request.mask |= XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS;
    }
    if (events.moves) {
        request.mask |= XCB_INPUT_XI_EVENT_MASK_RAW_MOTION;
    }
    // The checked request waits for the server's answer, so a refusal is known here.
    xcb_generic_error_t* error = xcb_request_check(
        connection_, xcb_input_xi_select_events_checked(connection_, root_, 1, &request.head));
    std::free(error);
    return error == nullptr;
}

bool XInputPointerMonitor::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || !message || !handler_) {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit only marks an event sent by a client.
    if ((event->response_type & ~0x80) != XCB_GE_GENERIC) {
        return false;
    }
    const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
    // Generic events of other extensions pass on to Qt.
    if (generic->extension != opcode_) {
        return false;
    }
    // Returning true keeps Qt from handling the event, wheel steps included.
    if (generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS && events_.clicks) {
        const auto* raw = reinterpret_cast<const xcb_input_raw_button_press_event_t*>(event);
        // Buttons 4 to 7 are the wheel's steps.
        if (raw->detail < 4 || raw->detail > 7) {
            // Copied first so a handler that calls stop or start, replacing handler_, still runs
            // to its end.
            const Handler handler = handler_;
            handler(Kind::click);
        }
        return true;
    }
    if (generic->event_type == XCB_INPUT_RAW_MOTION && events_.moves) {
        const Handler handler = handler_;
        handler(Kind::move);
        return true;
    }
    return false;
}

} // namespace quillmere
