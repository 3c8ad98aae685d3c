#include "NotchUI/X11/X11SelectionOwnerWatcher.h"

#include "NotchCore/Support/X11Atom.h"
#include "NotchCore/System/X11Connection.h"

#include <QSocketNotifier>

#include <xcb/xfixes.h>

#include <cstdlib>

namespace quillmere {

X11SelectionOwnerWatcher::X11SelectionOwnerWatcher(const QByteArray& screenSelectionPrefix,
                                                   QObject* parent)
    : QObject(parent) {
    connect(screenSelectionPrefix);
}

X11SelectionOwnerWatcher::~X11SelectionOwnerWatcher() {
    notifier_.reset();
    if (connection_) {
        xcb_disconnect(connection_);
    }
}

bool X11SelectionOwnerWatcher::connect(const QByteArray& screenSelectionPrefix) {
    int screenNumber = 0;
    xcb_connection_t* connection = openX11Connection(&screenNumber);
    if (!connection) {
        return false;
    }
    const xcb_query_extension_reply_t* extension =
        xcb_get_extension_data(connection, &xcb_xfixes_id);
    xcb_xfixes_query_version_reply_t* version = nullptr;
    if (extension && extension->present) {
        // Selection events need version 1; the version must be asked before any request.
        version = xcb_xfixes_query_version_reply(
            connection, xcb_xfixes_query_version(connection, 1, 0), nullptr);
    }
    if (!version) {
        xcb_disconnect(connection);
        return false;
    }
    std::free(version);

    const QByteArray name = screenSelectionPrefix + QByteArray::number(screenNumber);
    selection_ = internX11Atom(connection, name);
    const xcb_screen_t* screen = screenOf(connection, screenNumber);
    if (selection_ == XCB_NONE || !screen) {
        xcb_disconnect(connection);
        return false;
    }
    connection_ = connection;
    firstEvent_ = extension->first_event;
    xcb_xfixes_select_selection_input(connection_, screen->root, selection_,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    // The owner now: changes from here on arrive as events.
    owned_ = readOwner();
    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection_),
                                                  QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { drain(); });
    // Events that came with the owner's reply are read by xcb already: the socket will not say.
    QMetaObject::invokeMethod(this, &X11SelectionOwnerWatcher::drain, Qt::QueuedConnection);
    return true;
}

bool X11SelectionOwnerWatcher::readOwner() const {
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
        connection_, xcb_get_selection_owner(connection_, selection_), nullptr);
    const bool owned = owner && owner->owner != XCB_NONE;
    std::free(owner);
    return owned;
}

void X11SelectionOwnerWatcher::drain() {
    if (!connection_) {
        return;
    }
    bool seen = false;
    for (;;) {
        if (xcb_connection_has_error(connection_)) {
            notifier_.reset();
            return;
        }
        bool changedHands = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            if ((event->response_type & ~0x80) == firstEvent_ + XCB_XFIXES_SELECTION_NOTIFY) {
                const auto* notify =
                    reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
                changedHands = changedHands || notify->selection == selection_;
            }
            std::free(event);
        }
        if (!changedHands) {
            break;
        }
        seen = true;
        // Asked again rather than read off the events: a burst may end in any order. Reading the
        // reply can queue events the socket no longer signals, so the loop looks again.
        owned_ = readOwner();
    }
    // A new owner that replaces another is a change too, though the selection stays owned.
    if (seen) {
        emit changed(owned_);
    }
}

} // namespace quillmere
