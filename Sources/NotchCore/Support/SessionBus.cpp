#include "NotchCore/Support/SessionBus.h"

#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/QtScheduler.h"

#include <QPointer>

#include <algorithm>

namespace quillmere {

namespace {

// The notice libdbus delivers on a connection whose bus has gone.
const QString localPath = QStringLiteral("/org/freedesktop/DBus/Local");
const QString localInterface = QStringLiteral("org.freedesktop.DBus.Local");
const QString disconnectedMember = QStringLiteral("Disconnected");

} // namespace

SessionBus::SessionBus(Scheduler& scheduler, QString address, QObject* parent)
    : QObject(parent), scheduler_(scheduler), address_(std::move(address)) {
    if (!dial()) {
        scheduleRetry();
    }
}

SessionBus::~SessionBus() {
    retry_.cancel();
    if (!name_.isEmpty()) {
        QDBusConnection::disconnectFromBus(name_);
    }
}

SessionBus& SessionBus::shared() {
    static auto* bus = new SessionBus(QtScheduler::shared());
    return *bus;
}

QDBusConnection SessionBus::connection() const {
    return name_.isEmpty() ? QDBusConnection(QString()) : QDBusConnection(name_);
}

bool SessionBus::isConnected() const {
    return connection().isConnected();
}

bool SessionBus::dial() {
    if (!name_.isEmpty()) {
        QDBusConnection::disconnectFromBus(name_);
    }
    // A new name each time: copies of the dead connection some user still holds keep the old one.
    name_ = QStringLiteral("quillmere-session-%1").arg(++generation_);
    QDBusConnection bus = address_.isEmpty()
                              ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, name_)
                              : QDBusConnection::connectToBus(address_, name_);
    if (!bus.isConnected()) {
        return false;
    }
    bus.connect(QString(), localPath, localInterface, disconnectedMember, this,
                SLOT(onDisconnected()));
    return true;
}

void SessionBus::onDisconnected() {
    if (isConnected() || retry_.isActive()) {
        return;
    }
    qCWarning(Log::app()).noquote() << QStringLiteral("Сессионная шина пропала; ждём её снова");
    retryDelay_ = firstRetry;
    emit disconnected();
    scheduleRetry();
}

void SessionBus::scheduleRetry() {
    const double delay = retryDelay_;
    retryDelay_ = std::min(retryDelay_ * 2, longestRetry);
    const QPointer<SessionBus> self(this);
    retry_ = scheduler_.after(delay, [self] {
        if (!self) {
            return;
        }
        if (!self->dial()) {
            self->scheduleRetry();
            return;
        }
        self->retryDelay_ = firstRetry;
        qCInfo(Log::app()).noquote() << QStringLiteral("Сессионная шина снова на связи");
        emit self->connected();
    });
}

} // namespace quillmere
