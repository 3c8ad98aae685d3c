#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace quillmere {

// Whether this login session's screen is locked, kept up to date from the lock notifications:
// the login manager's `LockedHint` of our session (found by `XDG_SESSION_ID`, else by our process
// id) and its change signal, and the desktop screen saver's `ActiveChanged` where one runs. Every
// bus call is asynchronous, so reading `isLocked` never waits. Main thread only.
class LogindLockMonitor final : public QObject {
    Q_OBJECT

public:
    // `sessionId` empty: the session is looked up by `pid`.
    LogindLockMonitor(QDBusConnection system, QDBusConnection session, QString sessionId,
                      qint64 pid, QObject* parent = nullptr);
    ~LogindLockMonitor() override;

    // The running application's: the system and session buses, this process's session.
    static LogindLockMonitor& shared();

    // Finds the session and subscribes; once.
    void start();
    bool isLocked() const { return lockedHint_ || saverActive_; }
    // The session's object path once found; empty before or without one.
    const QString& sessionPath() const { return sessionPath_; }

signals:
    void lockedChanged(bool locked);
    // The session was found (or not) and its first state is known. For tests.
    void ready();

private slots:
    void sessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                  const QStringList& invalidated);
    void screenSaverActiveChanged(bool active);

private:
    // Subscribes to the screen saver's changes on `session_` and reads it there.
    void followScreenSaver();
    void resolveSession(bool byPid);
    void follow(const QString& path, bool byPid);
    // Subscribes to, or drops, the session's signals at `path`.
    void subscribe(const QString& path, bool on);
    // `failed`, when given, runs instead of `ready` when the session gives no lock hint.
    void readLockedHint(std::function<void()> failed);
    void set(bool lockedHint, bool saverActive);

    QDBusConnection system_;
    QDBusConnection session_;
    QString sessionId_;
    qint64 pid_;
    QString sessionPath_;
    bool started_ = false;
    bool live_ = false; // the application's own buses, reached on start
    bool lockedHint_ = false;
    bool saverActive_ = false;
};

} // namespace quillmere
