#include "Quillmere/TrayHostWatcher.h"

#include <QByteArray>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <xcb/xfixes.h>

#include <cstdlib>

namespace quillmere {

namespace {

const QString notifierWatcherName = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString notifierWatcherPath = QStringLiteral("/StatusNotifierWatcher");

bool selectionOwned(xcb_connection_t* connection, xcb_atom_t selection) {
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, selection), nullptr);
    const bool owned = owner && owner->owner != XCB_NONE;
    std::free(owner);
    return owned;
}

} // namespace

TrayHostWatcher::TrayHostWatcher(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
    if (bus_.isConnected()) {
        names_ = new QDBusServiceWatcher(notifierWatcherName, bus_,
                                         QDBusServiceWatcher::WatchForRegistration, this);
        connect(names_, &QDBusServiceWatcher::serviceRegistered, this, &TrayHostWatcher::appeared);
        // A watcher may take its name before a host registers with it.
        bus_.connect(QString(), notifierWatcherPath, notifierWatcherName,
                     QStringLiteral("StatusNotifierHostRegistered"), this,
                     SLOT(onHostRegistered()));
    }
    connectX();
}

TrayHostWatcher::~TrayHostWatcher() {
    notifier_.reset();
    if (connection_) {
        xcb_disconnect(connection_);
    }
}

void TrayHostWatcher::onHostRegistered() {
    emit appeared();
}

bool TrayHostWatcher::isPresent() const {
    return xTray_ || hasNotifierHost();
}

bool TrayHostWatcher::hasNotifierHost() const {
    if (!bus_.isConnected() || !bus_.interface() ||
        !bus_.interface()->isServiceRegistered(notifierWatcherName).value()) {
        return false;
    }
    QDBusMessage get = QDBusMessage::createMethodCall(
        notifierWatcherName, notifierWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get << notifierWatcherName << QStringLiteral("IsStatusNotifierHostRegistered");
    const QDBusMessage reply = bus_.call(get, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return false;
    }
    return reply.arguments().first().value<QDBusVariant>().variant().toBool();
}

bool TrayHostWatcher::connectX() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return false;
    }
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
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

    const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(screenNumber);
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, quint16(name.size()), name.constData()),
        nullptr);
    selection_ = atom ? atom->atom : XCB_NONE;
    std::free(atom);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 1; ++i) {
        xcb_screen_next(&screens);
    }
    if (selection_ == XCB_NONE || !screens.data) {
        xcb_disconnect(connection);
        return false;
    }
    connection_ = connection;
    firstEvent_ = extension->first_event;
    xcb_xfixes_select_selection_input(connection_, screens.data->root, selection_,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    // The owner now: changes from here on arrive as events.
    xTray_ = selectionOwned(connection_, selection_);
    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection_),
                                                  QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { drainX(); });
    // Events that came with the owner's reply are read by xcb already: the socket will not say.
    QMetaObject::invokeMethod(this, &TrayHostWatcher::drainX, Qt::QueuedConnection);
    return true;
}

void TrayHostWatcher::drainX() {
    if (!connection_) {
        return;
    }
    const bool before = xTray_;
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
        // Asked again rather than read off the events; the reply can queue more events.
        xTray_ = selectionOwned(connection_, selection_);
    }
    if (xTray_ && !before) {
        emit appeared();
    }
}

} // namespace quillmere
