#include "NotchUI/X11/XInputRawMonitor.h"

#include "NotchCore/System/X11Connection.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdlib>

namespace quillmere {

XInputRawMonitor::XInputRawMonitor(QObject* parent) : QObject(parent) {}

XInputRawMonitor::~XInputRawMonitor() {
    notifier_.reset();
    if (connection_) {
        xcb_disconnect(connection_);
    }
}

XInputRawMonitor& XInputRawMonitor::shared() {
    static auto* monitor = new XInputRawMonitor(QCoreApplication::instance());
    return *monitor;
}

bool XInputRawMonitor::connect() {
    if (connection_) {
        return true;
    }
    xcb_connection_t* connection = openX11Connection();
    if (!connection) {
        return false;
    }
    const xcb_query_extension_reply_t* extension =
        xcb_get_extension_data(connection, &xcb_input_id);
    // Raw events reach every client that selects them, grabs or not, from version 2.1 on.
    xcb_input_xi_query_version_reply_t* version = nullptr;
    if (extension && extension->present) {
        version = xcb_input_xi_query_version_reply(
            connection, xcb_input_xi_query_version(connection, 2, 2), nullptr);
    }
    const bool usable = version && (version->major_version > 2 ||
                                    (version->major_version == 2 && version->minor_version >= 1));
    std::free(version);
    if (!usable) {
        xcb_disconnect(connection);
        return false;
    }
    connection_ = connection;
    opcode_ = extension->major_opcode;
    root_ = defaultScreen(connection_)->root;
    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection_),
                                                  QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { drain(); });
    return true;
}

bool XInputRawMonitor::start(std::function<void()> handler) {
    if (!connect() || !select(true)) {
        return false;
    }
    handler_ = std::move(handler);
    return true;
}

void XInputRawMonitor::stop() {
    handler_ = nullptr;
    if (!connection_) {
        return;
    }
    // The deselection's check is a round trip: whatever the server sent before it is in the
    // queue when it returns, read from the socket, so no notifier reports it. Left there, the
    // press that ended this screen would end the next one the moment it starts listening.
    select(false);
    while (xcb_generic_event_t* event = xcb_poll_for_queued_event(connection_)) {
        std::free(event);
    }
}

bool XInputRawMonitor::select(bool on) {
    struct {
        xcb_input_event_mask_t head;
        quint32 mask;
    } request{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
              on ? quint32(XCB_INPUT_XI_EVENT_MASK_RAW_MOTION |
                           XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS |
                           XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS)
                 : 0u};
    xcb_generic_error_t* error = xcb_request_check(
        connection_, xcb_input_xi_select_events_checked(connection_, root_, 1, &request.head));
    std::free(error);
    return error == nullptr;
}

void XInputRawMonitor::drain() {
    bool seen = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        if ((event->response_type & ~0x80) == XCB_GE_GENERIC) {
            const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
            seen = seen || (generic->extension == opcode_ &&
                            (generic->event_type == XCB_INPUT_RAW_MOTION ||
                             generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS ||
                             generic->event_type == XCB_INPUT_RAW_KEY_PRESS));
        }
        std::free(event);
    }
    // A burst of motion is one report: the handler runs once per wake-up.
    if (seen && handler_) {
        const auto handler = handler_;
        handler();
    }
}

} // namespace quillmere
