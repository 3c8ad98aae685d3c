#include "Quillmere/TrayHostWatcher.h"

#include "NotchUI/X11/X11SelectionOwnerWatcher.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

namespace quillmere {

namespace {

const QString notifierWatcherName = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString notifierWatcherPath = QStringLiteral("/StatusNotifierWatcher");

} // namespace

TrayHostWatcher::TrayHostWatcher(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)),
      xSelection_(new X11SelectionOwnerWatcher("_NET_SYSTEM_TRAY_S", this)),
      xTray_(xSelection_->hasOwner()) {
    if (bus_.isConnected()) {
        names_ = new QDBusServiceWatcher(notifierWatcherName, bus_,
                                         QDBusServiceWatcher::WatchForRegistration, this);
        connect(names_, &QDBusServiceWatcher::serviceRegistered, this, &TrayHostWatcher::appeared);
        // A watcher may take its name before a host registers with it.
        bus_.connect(QString(), notifierWatcherPath, notifierWatcherName,
                     QStringLiteral("StatusNotifierHostRegistered"), this,
                     SLOT(onHostRegistered()));
    }
    connect(xSelection_, &X11SelectionOwnerWatcher::changed, this,
            &TrayHostWatcher::onXTrayChanged);
}

TrayHostWatcher::~TrayHostWatcher() = default;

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

void TrayHostWatcher::onXTrayChanged(bool owned) {
    // Only a selection that was free and got an owner is a tray turning up.
    const bool before = xTray_;
    xTray_ = owned;
    if (xTray_ && !before) {
        emit appeared();
    }
}

} // namespace quillmere
