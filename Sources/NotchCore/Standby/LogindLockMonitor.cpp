/*
 * Follows whether the session is locked from two sources: the login manager's LockedHint on the
 * session object and the screen saver's Active state on the session bus. `set` stores both and
 * emits `lockedChanged` only when `isLocked()` changes. `start` resolves the session, by
 * XDG_SESSION_ID and otherwise by pid. It then subscribes to the session's property changes, reads
 * LockedHint and emits `ready` once resolution ends, whether it succeeded or not. Every bus
 * question goes through `ask`, so replies arrive later on the owner's thread and stop with the
 * owner.
 */
#include "NotchCore/Standby/LogindLockMonitor.h"

#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/SessionBus.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPointer>

#include <unistd.h>

namespace quillmere {

namespace {

const QString loginService = QStringLiteral("org.freedesktop.login1");
const QString managerPath = QStringLiteral("/org/freedesktop/login1");
const QString managerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString saverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString saverInterface = QStringLiteral("org.freedesktop.ScreenSaver");
// The screen saver answers on either path, depending on the desktop.
const QStringList saverPaths{QStringLiteral("/org/freedesktop/ScreenSaver"),
                             QStringLiteral("/ScreenSaver")};
// Generous because these calls are asynchronous and block no thread.
constexpr int callTimeout = 5000;

// Calls `method` and hands the reply to `done` on the main thread, unless `owner` is gone.
void ask(const QDBusConnection& bus, const QDBusMessage& call, QObject* owner,
         std::function<void(const QDBusMessage&)> done) {
    // Parented to `owner`, the watcher goes with it. With `owner` as the connection context,
    // `done` is not called after the owner is destroyed.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, callTimeout), owner);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, owner,
                     [done = std::move(done)](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         done(finished->reply());
                     });
}

} // namespace

LogindLockMonitor::LogindLockMonitor(QDBusConnection system, QDBusConnection session,
                                     QString sessionId, qint64 pid, QObject* parent)
    : QObject(parent), system_(std::move(system)), session_(std::move(session)),
      sessionId_(std::move(sessionId)), pid_(pid) {}

LogindLockMonitor::~LogindLockMonitor() = default;

// Made on first use, parented to the application object, and started right away with the real
// buses and this process's pid.
LogindLockMonitor& LogindLockMonitor::shared() {
    static auto* monitor = [] {
        auto* made = new LogindLockMonitor(
            QDBusConnection::systemBus(), QDBusConnection::sessionBus(),
            qEnvironmentVariable("XDG_SESSION_ID"), ::getpid(), QCoreApplication::instance());
        made->start();
        return made;
    }();
    return *monitor;
}

void LogindLockMonitor::start() {
    if (started_) {
        return;
    }
    started_ = true;
    // With `live_` set, the connections given to the constructor are replaced by the shared system
    // bus and the `SessionBus` singleton's connection.
    if (live_) {
        system_ = QDBusConnection::systemBus();
        SessionBus& session = SessionBus::shared();
        session_ = session.connection();
        // A session bus that came back is a new connection, with a new screen saver on it.
        connect(&session, &SessionBus::connected, this, [this, &session] {
            session_ = session.connection();
            followScreenSaver();
        });
    }
    followScreenSaver();
    // Without a system bus, only the screen saver can report the lock; `ready` comes at once.
    if (!system_.isConnected()) {
        emit ready();
        return;
    }
    // An empty session id goes straight to the pid lookup.
    resolveSession(sessionId_.isEmpty());
}

void LogindLockMonitor::followScreenSaver() {
    if (session_.isConnected()) {
        // Subscribes on both paths, but only the first is asked for the current state. A reply
        // that is not a bool changes nothing.
        for (const QString& path : saverPaths) {
            session_.connect(saverService, path, saverInterface, QStringLiteral("ActiveChanged"),
                             this, SLOT(screenSaverActiveChanged(bool)));
        }
        const QPointer<LogindLockMonitor> self(this);
        ask(session_,
            QDBusMessage::createMethodCall(saverService, saverPaths.first(), saverInterface,
                                           QStringLiteral("GetActive")),
            this, [self](const QDBusMessage& reply) {
                if (self && reply.type() == QDBusMessage::ReplyMessage &&
                    !reply.arguments().isEmpty() &&
                    reply.arguments().constFirst().userType() == QMetaType::Bool) {
                    self->set(self->lockedHint_, reply.arguments().constFirst().toBool());
                }
            });
    }
}

void LogindLockMonitor::resolveSession(bool byPid) {
    QDBusMessage call;
    if (byPid) {
        call = QDBusMessage::createMethodCall(loginService, managerPath, managerInterface,
                                              QStringLiteral("GetSessionByPID"));
        call << quint32(pid_);
    } else {
        call = QDBusMessage::createMethodCall(loginService, managerPath, managerInterface,
                                              QStringLiteral("GetSession"));
        call << sessionId_;
    }
    // A failed or empty answer by id falls back to the pid lookup. When that fails too, the
    // monitor logs, emits `ready` and follows only the screen saver. Capturing `this` is bounded
    // by `ask`'s owner.
    ask(system_, call, this, [this, byPid](const QDBusMessage& reply) {
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            const QString path = reply.arguments().constFirst().value<QDBusObjectPath>().path();
            if (!path.isEmpty()) {
                follow(path, byPid);
                return;
            }
        }
        if (!byPid) {
            resolveSession(true);
            return;
        }
        qCInfo(Log::window()).noquote()
            << QStringLiteral("Сеанс входа не найден: блокировка экрана не отслеживается");
        emit ready();
    });
}

void LogindLockMonitor::follow(const QString& path, bool byPid) {
    sessionPath_ = path;
    // Subscribed before the first read: a change between the two arrives after the answer.
    subscribe(path, true);
    // A session found by pid has no fallback: a failed read still emits `ready` with the hint
    // unchanged.
    readLockedHint(byPid ? nullptr : std::function<void()>([this, path] {
        // The session named in the environment has no lock hint: it is not ours any more.
        subscribe(path, false);
        sessionPath_.clear();
        resolveSession(true);
    }));
}

// The hook runs only inside this call, so capturing by reference holds. Only PropertiesChanged is
// hooked; `on` decides between connecting and disconnecting.
void LogindLockMonitor::subscribe(const QString& path, bool on) {
    const auto hook = [&](const QString& interface, const QString& name, const char* slot) {
        if (on) {
            system_.connect(loginService, path, interface, name, this, slot);
        } else {
            system_.disconnect(loginService, path, interface, name, this, slot);
        }
    };
    hook(propertiesInterface, QStringLiteral("PropertiesChanged"),
         SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
}

// Reads the path stored in `sessionPath_` when called. A bool answer sets the hint and keeps
// `saverActive_`. A non-bool answer with `failed` hands over to it without `ready`. Every other
// outcome emits `ready`, including re-reads after an invalidation.
void LogindLockMonitor::readLockedHint(std::function<void()> failed) {
    QDBusMessage call = QDBusMessage::createMethodCall(loginService, sessionPath_,
                                                       propertiesInterface, QStringLiteral("Get"));
    call << sessionInterface << QStringLiteral("LockedHint");
    ask(system_, call, this, [this, failed](const QDBusMessage& reply) {
        const QVariant value =
            reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                ? reply.arguments().constFirst().value<QDBusVariant>().variant()
                : QVariant();
        if (value.userType() == QMetaType::Bool) {
            set(value.toBool(), saverActive_);
        } else if (failed) {
            failed();
            return;
        }
        emit ready();
    });
}

void LogindLockMonitor::sessionPropertiesChanged(const QString& interface,
                                                 const QVariantMap& changed,
                                                 const QStringList& invalidated) {
    // Property changes of other interfaces on the session object are ignored.
    if (interface != sessionInterface) {
        return;
    }
    const auto hint = changed.constFind(QStringLiteral("LockedHint"));
    if (hint != changed.constEnd() && hint->userType() == QMetaType::Bool) {
        set(hint->toBool(), saverActive_);
    } else if (invalidated.contains(QStringLiteral("LockedHint"))) {
        // The new value is not in the signal, so it is asked for.
        readLockedHint({});
    }
}

// Only the screen saver's part changes; the logind hint is kept.
void LogindLockMonitor::screenSaverActiveChanged(bool active) {
    set(lockedHint_, active);
}

// Both parts are stored before comparing, and a change in either that leaves `isLocked()` the same
// neither logs nor emits.
void LogindLockMonitor::set(bool lockedHint, bool saverActive) {
    const bool was = isLocked();
    lockedHint_ = lockedHint;
    saverActive_ = saverActive;
    if (isLocked() != was) {
        qCInfo(Log::window()).noquote() << (isLocked() ? QStringLiteral("Экран заблокирован")
                                                       : QStringLiteral("Экран разблокирован"));
        emit lockedChanged(isLocked());
    }
}

} // namespace quillmere
