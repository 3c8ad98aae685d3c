/*
 * Reads what the window manager publishes in X properties, over the application's connection, and
 * keeps no state between calls. Each public call gets that connection and returns nothing without
 * one. Every read goes through managerValues, which fetches up to 1024 32-bit values of one
 * property. running and activeWindow first check that the root's check window names itself.
 * frameExtents only reads _NET_FRAME_EXTENTS, while requestFrameExtents, finding it unset, sends
 * the manager a request on the root and polls the property until it appears or the deadline
 * passes.
 */
#include "NotchUI/X11/X11WindowManager.h"

#include "NotchCore/Support/X11Atom.h"
#include "NotchCore/System/X11Connection.h"

#include <QDeadlineTimer>
#include <QThread>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace quillmere {

namespace {

// How often the frame's property is read again while the manager has not answered.
constexpr int frameAnswerPollMs = 2;

// XCB_NONE without a screen; reads on that window then fail and come back empty, so the callers
// see no manager.
xcb_window_t managerRoot(xcb_connection_t* connection) {
    const xcb_screen_t* screen = defaultScreen(connection);
    return screen ? screen->root : XCB_NONE;
}

// The 32-bit values of `property` on `window` (of any type); empty where it is not set.
std::vector<quint32> managerValues(xcb_connection_t* connection, xcb_window_t window,
                                   const QByteArray& property) {
    // A name the server has no atom for cannot be set on any window, so it reads as unset without
    // a further request.
    const xcb_atom_t atom = internX11Atom(connection, property, true);
    if (atom == XCB_NONE) {
        return {};
    }
    // The length 1024 counts 32-bit units, so at most 1024 values come back; the reply is xcb's to
    // free with std::free.
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(
            connection,
            xcb_get_property(connection, 0, window, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
            nullptr),
        &std::free);
    // A failed read, such as on a window that is gone, and 8- or 16-bit data both read as unset.
    if (!reply || reply->format != 32) {
        return {};
    }
    const auto* data = static_cast<const quint32*>(xcb_get_property_value(reply.get()));
    // The value length is in bytes: four values are 16 bytes, giving 16 / 4 = 4 entries.
    return std::vector<quint32>(data, data + xcb_get_property_value_length(reply.get()) / 4);
}

// Root says window 5, window 5 says 5: true. If window 5 is gone, its read fails and gives false.
bool managerRunningOn(xcb_connection_t* connection) {
    const std::vector<quint32> check =
        managerValues(connection, managerRoot(connection), "_NET_SUPPORTING_WM_CHECK");
    if (check.empty() || check.front() == XCB_NONE) {
        return false;
    }
    const std::vector<quint32> self =
        managerValues(connection, check.front(), "_NET_SUPPORTING_WM_CHECK");
    return !self.empty() && self.front() == check.front();
}

// A name with no atom is never supported, even if the list is long.
bool managerSupports(xcb_connection_t* connection, const QByteArray& name) {
    const xcb_atom_t atom = internX11Atom(connection, name, true);
    const std::vector<quint32> supported =
        managerValues(connection, managerRoot(connection), "_NET_SUPPORTED");
    return atom != XCB_NONE &&
           std::find(supported.begin(), supported.end(), atom) != supported.end();
}

// Reads only; a property left by a manager that has since stopped still counts here.
std::optional<QMargins> frameExtentsOn(xcb_connection_t* connection, xcb_window_t window) {
    // Left, right, top, bottom.
    const std::vector<quint32> extents = managerValues(connection, window, "_NET_FRAME_EXTENTS");
    // An unset property or any count but four means no frame has been reported.
    if (extents.size() != 4) {
        return std::nullopt;
    }
    // The property's order is left, right, top, bottom and QMargins takes left, top, right,
    // bottom: [1, 2, 30, 4] becomes QMargins(1, 30, 2, 4).
    return QMargins(int(extents[0]), int(extents[2]), int(extents[1]), int(extents[3]));
}

} // namespace

bool X11WindowManager::running() {
    xcb_connection_t* connection = applicationConnection();
    return connection && managerRunningOn(connection);
}

std::optional<X11WindowManager::Window> X11WindowManager::activeWindow() {
    xcb_connection_t* connection = applicationConnection();
    if (!connection || !managerRunningOn(connection)) {
        return std::nullopt;
    }
    const std::vector<quint32> active =
        managerValues(connection, managerRoot(connection), "_NET_ACTIVE_WINDOW");
    // A manager may set the property to None when nothing is active; that reads as nullopt too.
    if (active.empty() || active.front() == XCB_NONE) {
        return std::nullopt;
    }
    return active.front();
}

std::optional<QMargins> X11WindowManager::frameExtents(Window window) {
    xcb_connection_t* connection = applicationConnection();
    if (!connection || window == XCB_NONE) {
        return std::nullopt;
    }
    return frameExtentsOn(connection, window);
}

std::optional<QMargins> X11WindowManager::requestFrameExtents(Window window, int waitMs) {
    xcb_connection_t* connection = applicationConnection();
    if (!connection || window == XCB_NONE) {
        return std::nullopt;
    }
    // A frame already set needs no request and no wait.
    if (const std::optional<QMargins> known = frameExtentsOn(connection, window)) {
        return known;
    }
    const QByteArray request = "_NET_REQUEST_FRAME_EXTENTS";
    // Without a running manager that lists the request in _NET_SUPPORTED, nobody would answer and
    // the loop could only time out.
    if (!managerRunningOn(connection) || !managerSupports(connection, request)) {
        return std::nullopt;
    }
    // Zero-initialised, so all data words are zero; the message names only the window and the
    // request.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = internX11Atom(connection, request);
    // Sent to the root with the substructure masks, as the manager selects them there; the target
    // window's own clients do not see it.
    xcb_send_event(connection, 0, managerRoot(connection),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
    // The manager answers by setting the property; the events of this connection are Qt's to
    // read, so the property is read again until it is there.
    const QDeadlineTimer deadline(waitMs);
    // Each pass is a round trip. With waitMs 0 the property is read once after sending and the
    // call gives up; a negative waitMs never expires.
    while (true) {
        if (const std::optional<QMargins> answer = frameExtentsOn(connection, window)) {
            return answer;
        }
        if (deadline.hasExpired()) {
            return std::nullopt;
        }
        // Blocks the calling thread for the whole wait, in 2 ms steps.
        QThread::msleep(frameAnswerPollMs);
    }
}

} // namespace quillmere
