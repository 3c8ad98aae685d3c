/*
 * Claims the CLIPBOARD selection for a test and serves conversions of it from a thread of its own.
 * The constructor connects, creates an input-only window, interns the atoms, then repeats the
 * claim with a fresh server timestamp until the server reports the window as owner, and only then
 * starts serve(). serve() polls the connection. A SelectionRequest goes to answer(), which writes
 * TARGETS, the data itself, or an INCR size plus a Transfer. Each deletion of a Transfer's
 * property drives next(), which writes the following piece. After construction, transfers_ is
 * touched only by the serving thread.
 */
#include "ClipboardOwner.h"

#include "SelectionNotify.h"

#include <QDeadlineTimer>
#include <QThread>

#include <cstdlib>
#include <memory>
#include <poll.h>

namespace quillmere::test {

// Retries for up to 20 seconds so a display still starting up is waited for; after that the
// connection is returned with its error, which callers must check.
xcb_connection_t* openDisplay() {
    const QDeadlineTimer deadline(20000);
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    while (xcb_connection_has_error(connection) && !deadline.hasExpired()) {
        xcb_disconnect(connection);
        QThread::msleep(10);
        connection = xcb_connect(nullptr, nullptr);
    }
    return connection;
}

ClipboardOwner::ClipboardOwner(QList<Type> types, int incrementalAbove)
    : connection_(openDisplay()), types_(std::move(types)), incrementalAbove_(incrementalAbove) {
    // Without a display no window is made and no serving thread starts, so the destructor only
    // disconnects.
    if (xcb_connection_has_error(connection_)) {
        return;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    window_ = xcb_generate_id(connection_);
    // The PropertyNotify events this selects on our own window are what timestamp() waits for.
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &events);
    clipboard_ = intern("CLIPBOARD");
    targets_ = intern("TARGETS");
    incr_ = intern("INCR");
    for (const Type& type : types_) {
        // atoms_ keeps the order of types_, so answer() uses an atom's index in atoms_ directly as
        // the index of its Type.
        atoms_.append(intern(type.name));
    }
    // The server ignores a claim stamped before the last change of the selection, which the
    // previous owner's departure may have stamped later than "now": claim with a fresh
    // timestamp until the server agrees.
    const QDeadlineTimer deadline(20000);
    while (!owns_ && !deadline.hasExpired()) {
        xcb_set_selection_owner(connection_, window_, clipboard_, timestamp());
        // Waiting for the owner reply makes the client wait for the server, so the claim sent just
        // before has been handled when the reply is read.
        std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
            xcb_get_selection_owner_reply(
                connection_, xcb_get_selection_owner(connection_, clipboard_), nullptr),
            &std::free);
        owns_ = owner && owner->owner == window_;
        if (!owns_) {
            QThread::msleep(10);
        }
    }
    thread_ = std::thread([this] { serve(); });
}

ClipboardOwner::~ClipboardOwner() {
    // serve() sees stop_ within about 20 ms, since its poll times out then even without events.
    stop_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
    xcb_disconnect(connection_);
}

xcb_atom_t ClipboardOwner::intern(const QByteArray& name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(
            connection_,
            xcb_intern_atom(connection_, 0, static_cast<uint16_t>(name.size()), name.constData()),
            nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

xcb_timestamp_t ClipboardOwner::timestamp() {
    // An empty append to a property of our own window comes back with the server's time.
    xcb_change_property(connection_, XCB_PROP_MODE_APPEND, window_, targets_, XCB_ATOM_ATOM, 32, 0,
                        nullptr);
    xcb_flush(connection_);
    // Events other than our window's PropertyNotify are freed and dropped here; this runs before
    // serve() starts. If the connection fails, CURRENT_TIME is returned.
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection_)) {
        const bool stamped =
            (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
            reinterpret_cast<xcb_property_notify_event_t*>(event)->window == window_;
        const xcb_timestamp_t time =
            stamped ? reinterpret_cast<xcb_property_notify_event_t*>(event)->time : 0;
        std::free(event);
        if (stamped) {
            return time;
        }
    }
    return XCB_CURRENT_TIME;
}

void ClipboardOwner::serve() {
    while (!stop_ && !xcb_connection_has_error(connection_)) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            // The top bit marks events delivered by SendEvent; masking it lets those be handled
            // the same way.
            switch (event->response_type & 0x7f) {
            case XCB_SELECTION_REQUEST:
                answer(*reinterpret_cast<xcb_selection_request_event_t*>(event));
                break;
            case XCB_PROPERTY_NOTIFY: {
                const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
                if (notify->state != XCB_PROPERTY_DELETE) {
                    break;
                }
                for (Transfer& transfer : transfers_) {
                    if (transfer.requestor == notify->window && transfer.property == notify->atom) {
                        next(transfer);
                    }
                }
                // Finished transfers are removed only after the loop, so the range-for is not
                // disturbed while iterating.
                transfers_.removeIf([](const Transfer& t) { return t.finished; });
                break;
            }
            default:
                break;
            }
            std::free(event);
        }
        xcb_flush(connection_);
        pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
        ::poll(&fd, 1, 20);
    }
}

void ClipboardOwner::answer(const xcb_selection_request_event_t& request) {
    // A requestor that names no property gets the data in a property named after the target.
    const xcb_atom_t property = request.property ? request.property : request.target;
    bool given = false;
    if (request.target == targets_) {
        QList<xcb_atom_t> list{targets_};
        list.append(atoms_);
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property,
                            XCB_ATOM_ATOM, 32, static_cast<uint32_t>(list.size()),
                            list.constData());
        given = true;
    } else if (const qsizetype index = atoms_.indexOf(request.target); index >= 0) {
        const Type& type = types_[index];
        // With incrementalAbove_ 4 and 10 bytes of data, INCR announces 10, then deletions bring
        // pieces of 4, 4 and 2 bytes and finally an empty one.
        if (type.data.size() > incrementalAbove_) {
            // The size announced; the pieces follow each deletion of the property.
            const uint32_t size = static_cast<uint32_t>(type.data.size());
            const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
            // Event masks are per client, so this asks for the requestor's PropertyNotify events
            // without changing what the requestor itself receives.
            xcb_change_window_attributes(connection_, request.requestor, XCB_CW_EVENT_MASK,
                                         &events);
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                incr_, 32, 1, &size);
            transfers_.append(Transfer{request.requestor, property, request.target, type.data});
        } else {
            // The count is in items of type.format bits: 8 bytes in format 32 gives 2 items.
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                request.target, type.format,
                                static_cast<uint32_t>(type.data.size() / (type.format / 8)),
                                type.data.constData());
        }
        given = true;
    }
    notifySelectionRequestor(connection_, request, property, given);
}

void ClipboardOwner::next(Transfer& transfer) {
    // The empty piece after the last one ends the transfer.
    const qsizetype length =
        std::min<qsizetype>(incrementalAbove_, transfer.data.size() - transfer.sent);
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, transfer.requestor, transfer.property,
                        transfer.type, 8, static_cast<uint32_t>(length),
                        transfer.data.constData() + transfer.sent);
    transfer.sent += length;
    // Once sent reaches the data's size, the next deletion writes the empty piece and marks the
    // transfer finished.
    transfer.finished = length == 0;
}

} // namespace quillmere::test
