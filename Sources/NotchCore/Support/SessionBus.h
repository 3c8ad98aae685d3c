#pragma once

#include "NotchCore/Support/Scheduler.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace quillmere {

// The session bus for the program's own users, as a named connection that is made anew after the
// bus went away (a restarted bus daemon, the desktop's bus service restarted): QtDBus's default
// connection, which it starts with, stays dead once its bus is gone. The loss is seen through the
// connection's own Disconnected notice; only while the bus is away do attempts run on the
// scheduler, the first after `firstRetry` seconds, each pause twice the last up to `longestRetry`.
// Main thread only.
class SessionBus final : public QObject {
    Q_OBJECT

public:
    static constexpr double firstRetry = 1;
    static constexpr double longestRetry = 60;

    // `address`: the bus to reach; empty: the session bus of the environment. Connects at once.
    explicit SessionBus(Scheduler& scheduler, QString address = {}, QObject* parent = nullptr);
    ~SessionBus() override;

    // The program's one: the environment's session bus on the Qt event loop.
    static SessionBus& shared();

    // The current connection; not connected while the bus is away.
    QDBusConnection connection() const;
    bool isConnected() const;

signals:
    // The bus went away: nothing on the connection answers until `connected`.
    void disconnected();
    // A new connection after a loss: users subscribe and read again on `connection()`.
    void connected();

private slots:
    void onDisconnected();

private:
    // Makes the next connection; whether it is connected.
    bool dial();
    // Lets the current connection go.
    void release();
    void scheduleRetry();

    Scheduler& scheduler_;
    QString address_;
    QDBusConnection current_{QString()};
    // The name of a connection of our own; empty for Qt's shared one.
    QString name_;
    int generation_ = 0;
    double retryDelay_ = firstRetry;
    ScheduledTask retry_;
};

} // namespace quillmere
