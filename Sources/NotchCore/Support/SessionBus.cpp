/*
 * Keeps one session bus connection alive by redialling after a loss. dial drops the old
 * connection, makes a new one and listens for its Disconnected notice. That notice's slot emits
 * disconnected and schedules a retry whose pause doubles up to longestRetry. A successful retry
 * resets the pause and emits connected.
 */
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
    // A bus that is away at construction is retried without a disconnected signal.
    if (!dial()) {
        scheduleRetry();
    }
}

SessionBus::~SessionBus() {
    retry_.cancel();
    release();
}

SessionBus& SessionBus::shared() {
    // Made on first use and never deleted.
    static auto* bus = new SessionBus(QtScheduler::shared());
    return *bus;
}

QDBusConnection SessionBus::connection() const {
    return current_;
}

bool SessionBus::isConnected() const {
    return current_.isConnected();
}

void SessionBus::release() {
    // The slot comes off first, so the old connection's notice cannot reach this bus again.
    current_.disconnect(QString(), localPath, localInterface, disconnectedMember, this,
                        SLOT(onDisconnected()));
    current_ = QDBusConnection(QString());
    if (!name_.isEmpty()) {
        // Only the named connections this bus made are closed; Qt's shared one stays for the rest
        // of the process.
        QDBusConnection::disconnectFromBus(name_);
        name_.clear();
    }
}

bool SessionBus::dial() {
    release();
    ++generation_;
    if (address_.isEmpty() && generation_ == 1) {
        // At first the connection Qt and the rest of the process share, so no second one is made.
        current_ = QDBusConnection::sessionBus();
    } else {
        // Later a new name each time: users that still hold the dead connection keep the old one.
        name_ = QStringLiteral("quillmere-session-%1").arg(generation_);
        current_ = address_.isEmpty()
                       ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, name_)
                       : QDBusConnection::connectToBus(address_, name_);
    }
    if (!current_.isConnected()) {
        return false;
    }
    current_.connect(QString(), localPath, localInterface, disconnectedMember, this,
                     SLOT(onDisconnected()));
    return true;
}

void SessionBus::onDisconnected() {
    // A notice that arrives while connected, or with a retry pending, is not a new loss.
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
    // Pauses run 1, 2, 4, 8, 16, 32, then 60 for each later try.
    retryDelay_ = std::min(retryDelay_ * 2, longestRetry);
    // If the bus is destroyed before the retry fires, the retry does nothing.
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
