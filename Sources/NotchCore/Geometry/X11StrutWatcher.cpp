#include "NotchCore/Geometry/X11StrutWatcher.h"

#include "NotchCore/Support/X11Atom.h"
#include "NotchCore/System/X11Connection.h"

#include <QSocketNotifier>

#include <cstdlib>
#include <vector>

namespace quillmere {

namespace {

// The 32-bit values of a property, none when the window has no such property.
std::optional<std::vector<uint32_t>> cardinals(xcb_connection_t* connection,
                                               xcb_get_property_cookie_t cookie) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
    std::optional<std::vector<uint32_t>> out;
    if (reply && reply->type != XCB_NONE && reply->format == 32) {
        const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        out = std::vector<uint32_t>(values, values + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return out;
}

xcb_get_property_cookie_t askProperty(xcb_connection_t* connection, xcb_window_t window,
                                      xcb_atom_t property, uint32_t length) {
    return xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, length);
}

} // namespace

X11StrutWatcher::X11StrutWatcher(QObject* parent) : QObject(parent) {
    if (connect()) {
        rescan();
        drain();
    }
}

X11StrutWatcher::~X11StrutWatcher() {
    notifier_.reset();
    if (connection_) {
        xcb_disconnect(connection_);
    }
}

bool X11StrutWatcher::connect() {
    xcb_connection_t* own = applicationConnection();
    if (!own) {
        return false;
    }
    xcb_connection_t* connection = openX11Connection();
    if (!connection) {
        return false;
    }
    connection_ = connection;
    const xcb_setup_t* ownSetup = xcb_get_setup(own);
    ownBase_ = ownSetup->resource_id_base;
    ownMask_ = ownSetup->resource_id_mask;
    // The notch hangs on the display's default screen; another screen's panels take nothing there.
    root_ = defaultScreen(connection_)->root;
    clientList_ = internX11Atom(connection_, "_NET_CLIENT_LIST");
    strutPartial_ = internX11Atom(connection_, "_NET_WM_STRUT_PARTIAL");
    strut_ = internX11Atom(connection_, "_NET_WM_STRUT");
    // Windows that come and go below the root, and the window manager's list of them.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection_);
    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection_),
                                                  QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { drain(); });
    return true;
}

bool X11StrutWatcher::isRelevant(const xcb_generic_event_t* event) const {
    switch (event->response_type & ~0x80) {
    case XCB_PROPERTY_NOTIFY: {
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        return notify->atom == strutPartial_ || notify->atom == strut_ ||
               (notify->window == root_ && notify->atom == clientList_);
    }
    case XCB_CREATE_NOTIFY:
    case XCB_DESTROY_NOTIFY:
    case XCB_MAP_NOTIFY:
    case XCB_UNMAP_NOTIFY:
    case XCB_REPARENT_NOTIFY:
        // Only the root's children come and go here: their parent sits where a map's event is.
        return reinterpret_cast<const xcb_map_notify_event_t*>(event)->event == root_;
    default:
        // Errors from windows that went between a listing and a read, and everything else.
        return false;
    }
}

void X11StrutWatcher::drain() {
    if (!connection_) {
        return;
    }
    if (xcb_connection_has_error(connection_)) {
        notifier_.reset();
        return;
    }
    for (;;) {
        bool dirty = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            dirty = isRelevant(event) || dirty;
            std::free(event);
        }
        if (!dirty) {
            return;
        }
        // Reading replies can queue events the socket no longer signals: look again after.
        rescan();
    }
}

void X11StrutWatcher::rescan() {
    std::vector<xcb_window_t> windows;
    bool managed = false;
    if (const auto list =
            cardinals(connection_, askProperty(connection_, root_, clientList_, 1 << 16))) {
        managed = true;
        windows.assign(list->begin(), list->end());
    } else if (xcb_query_tree_reply_t* tree =
                   xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr)) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        windows.assign(children, children + xcb_query_tree_children_length(tree));
        std::free(tree);
    }
    std::erase_if(windows,
                  [this](xcb_window_t window) { return (window & ~ownMask_) == ownBase_; });

    // Every request first, then every reply: one round trip however many windows there are.
    struct Asked {
        xcb_get_property_cookie_t partial;
        xcb_get_property_cookie_t plain;
        xcb_get_window_attributes_cookie_t attributes;
    };
    std::vector<Asked> asked;
    asked.reserve(windows.size());
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    for (xcb_window_t window : windows) {
        // Selected before the read, so that a change after it is not missed.
        xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &mask);
        asked.push_back({askProperty(connection_, window, strutPartial_, 12),
                         askProperty(connection_, window, strut_, 4),
                         xcb_get_window_attributes(connection_, window)});
    }
    QList<TopStrut> found;
    for (const Asked& one : asked) {
        const auto partial = cardinals(connection_, one.partial);
        const auto plain = cardinals(connection_, one.plain);
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(connection_, one.attributes, nullptr);
        // Without a window manager an unmapped window keeps nothing free; with one, its list
        // holds the windows it manages.
        const bool shown =
            attributes && (managed || attributes->map_state != XCB_MAP_STATE_UNMAPPED);
        std::free(attributes);
        if (!shown) {
            continue;
        }
        if (const auto strut = TopStrut::fromProperties(partial, plain)) {
            found << *strut;
        }
    }
    xcb_flush(connection_);
    if (found != struts_) {
        struts_ = found;
        emit changed();
    }
}

} // namespace quillmere
