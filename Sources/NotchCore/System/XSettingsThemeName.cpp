/*
 * Reads the GTK theme name from the desktop's X settings manager on a private xcb connection and
 * follows its changes. The first themeName() call runs connect(), which finds the screen's root
 * window and the two atoms, asks XFixes for owner-change events on the settings selection when it
 * can, and routes the socket to drain(). read() then finds the selection's owner, subscribes to
 * its property changes and parses its settings property through XSettings::string. drain() empties
 * the event queue, calls read() again whenever the selection or the manager's settings changed,
 * and emits themeNameChanged once per drain in which the name changed.
 */
#include "NotchCore/System/XSettingsThemeName.h"

#include "NotchCore/Support/X11Atom.h"
#include "NotchCore/System/X11Connection.h"
#include "NotchCore/System/XSettings.h"

#include <QGuiApplication>
#include <QSocketNotifier>

#include <xcb/xfixes.h>

#include <cstdlib>

namespace quillmere {

// Nothing connects here; display_ is kept for the first themeName() call.
XSettingsThemeName::XSettingsThemeName(const QByteArray& display, QObject* parent)
    : DesktopThemeName(parent), display_(display) {}

std::optional<QString> XSettingsThemeName::themeName() const {
    if (!started_) {
        // Reading the name once starts following it; nothing is announced for that first read.
        auto* self = const_cast<XSettingsThemeName*>(this);
        // Set before connecting, so a failed connect is never tried again and every later call
        // returns the nullopt name_.
        self->started_ = true;
        if (self->connect(display_)) {
            // The return value is dropped, so the first read emits no themeNameChanged.
            self->read();
        }
    }
    return name_;
}

XSettingsThemeName::~XSettingsThemeName() {
    // The notifier watches the connection's file descriptor, so it goes before xcb_disconnect
    // closes that descriptor.
    notifier_.reset();
    if (connection_) {
        xcb_disconnect(connection_);
    }
}

bool XSettingsThemeName::connect(const QByteArray& display) {
    // An empty display means the application's own, which exists only on the xcb platform; an
    // explicit display is tried on any platform.
    if (display.isEmpty() && QGuiApplication::platformName() != QLatin1String("xcb")) {
        return false;
    }
    int screenNumber = 0;
    // With a null name xcb_connect uses $DISPLAY and sets screenNumber to that display's default
    // screen.
    xcb_connection_t* connection =
        xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screenNumber);
    // xcb_connect returns a connection object even when it fails, and that object must still be
    // disconnected.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    const xcb_screen_t* screen = screenOf(connection, screenNumber);
    // One selection per screen: screen 0 gives "_XSETTINGS_S0".
    const xcb_atom_t selection =
        internX11Atom(connection, "_XSETTINGS_S" + QByteArray::number(screenNumber));
    const xcb_atom_t settings = internX11Atom(connection, "_XSETTINGS_SETTINGS");
    if (!screen || selection == XCB_NONE || settings == XCB_NONE) {
        xcb_disconnect(connection);
        return false;
    }
    // Members are set only once every check passed, so after a failure connection_ stays null and
    // drain() does nothing.
    connection_ = connection;
    root_ = screen->root;
    selection_ = selection;
    settings_ = settings;
    // A manager that comes, goes or is replaced is told through XFixes; without it the name is
    // still read once and its changes followed while that manager lasts.
    const xcb_query_extension_reply_t* fixes = xcb_get_extension_data(connection_, &xcb_xfixes_id);
    if (fixes && fixes->present) {
        // XFixes needs its version query before any other request; the reply's absence leaves
        // firstFixesEvent_ at 0, which drain() reads as no XFixes.
        xcb_xfixes_query_version_reply_t* version = xcb_xfixes_query_version_reply(
            connection_, xcb_xfixes_query_version(connection_, 1, 0), nullptr);
        if (version) {
            // XFixes event types are numbered from this base, which drain() adds to
            // XCB_XFIXES_SELECTION_NOTIFY.
            firstFixesEvent_ = fixes->first_event;
            xcb_xfixes_select_selection_input(
                connection_, root_, selection_,
                XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                    XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                    XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        }
        std::free(version);
    }
    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection_),
                                                  QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { drain(); });
    // Events that came with the replies are read by xcb already: the socket will not say.
    QMetaObject::invokeMethod(this, &XSettingsThemeName::drain, Qt::QueuedConnection);
    return true;
}

bool XSettingsThemeName::read() {
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
        connection_, xcb_get_selection_owner(connection_, selection_), nullptr);
    // No owner, or a failed reply, leaves manager_ at XCB_NONE and the name at nullopt.
    manager_ = owner ? owner->owner : XCB_NONE;
    std::free(owner);

    std::optional<QString> name;
    if (manager_ != XCB_NONE) {
        // Its settings' changes arrive as property events; a window already gone makes the
        // requests fail quietly and leaves no name.
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(connection_, manager_, XCB_CW_EVENT_MASK, &mask);
        xcb_get_property_reply_t* property = xcb_get_property_reply(
            connection_,
            xcb_get_property(connection_, 0, manager_, settings_, XCB_GET_PROPERTY_TYPE_ANY, 0,
                             XSettings::maxBytes / 4),
            nullptr);
        // Format 8 is a byte array; a nonzero bytes_after means the property is longer than
        // maxBytes, and a truncated block is not parsed.
        if (property && property->format == 8 && property->bytes_after == 0) {
            const int length = xcb_get_property_value_length(property);
            const QByteArray data(static_cast<const char*>(xcb_get_property_value(property)),
                                  length);
            name = XSettings::string(data, QLatin1String(XSettings::themeNameKey));
        }
        std::free(property);
    }
    // Two nullopts compare equal, so losing a manager that gave no name is no change.
    if (name == name_) {
        return false;
    }
    name_ = name;
    return true;
}

void XSettingsThemeName::drain() {
    if (!connection_) {
        return;
    }
    bool changed = false;
    for (;;) {
        if (xcb_connection_has_error(connection_)) {
            // On a broken connection the notifier goes so the dead socket stops firing; the
            // connection itself is closed only by the destructor.
            notifier_.reset();
            break;
        }
        bool reread = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            // The top bit marks events sent by another client; it is cleared so they are matched
            // like the server's.
            const quint8 type = event->response_type & ~0x80;
            if (firstFixesEvent_ != 0 && type == firstFixesEvent_ + XCB_XFIXES_SELECTION_NOTIFY) {
                const auto* notify =
                    reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
                // Any owner change of our selection counts: a new owner, its window destroyed, or
                // its client closed.
                reread = reread || notify->selection == selection_;
            } else if (type == XCB_PROPERTY_NOTIFY) {
                const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
                // Only the current manager's settings property counts; other properties of that
                // window change nothing.
                reread = reread || (notify->window == manager_ && notify->atom == settings_);
            }
            // Each event from xcb_poll_for_event is malloc'd and freed by the caller.
            std::free(event);
        }
        if (!reread) {
            break;
        }
        // Read again rather than off the events; reading can queue events the socket no longer
        // signals, so the loop looks again.
        changed = read() || changed;
    }
    if (changed) {
        // One signal for the whole drain, however many reads in it changed the name.
        emit themeNameChanged();
    }
}

} // namespace quillmere
