#pragma once

#include <xcb/xcb.h>

namespace quillmere::test {

// Tells the requestor of a selection that its answer is in `property`, or that it was refused
// when `given` is false, as a stand-in selection owner must after every request.
inline void notifySelectionRequestor(xcb_connection_t* connection,
                                     const xcb_selection_request_event_t& request,
                                     xcb_atom_t property, bool given) {
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = given ? property : xcb_atom_t(XCB_ATOM_NONE);
    xcb_send_event(connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&notify));
}

} // namespace quillmere::test
