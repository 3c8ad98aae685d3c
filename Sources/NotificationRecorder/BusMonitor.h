#pragma once

#include "NotchCore/Media/ProcessInfo.h"
#include "NotchCore/Support/Date.h"

#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>

typedef struct DBusConnection DBusConnection;
typedef struct DBusMessage DBusMessage;

namespace quillmere::recorder {

// One notification the server accepted.
struct Recorded {
    QString appIdentifier;
    QString title;
    QString body;
    // The server's id, qualified by the server's unique name and the bus's own id: unique names
    // are handed out anew by every bus (each session's server may be ":1.0"), the bus's id is
    // not, while a repeat of one notification on one bus keeps its identity.
    QString identifier;
    Date date = 0;
};

// Pairs the Notify calls seen on the bus with the server's replies. The monitor connection
// never sends: what a sender's process is comes through a second, ordinary connection that only
// asks the bus itself.
class BusMonitor {
public:
    static constexpr int maxPending = 512;
    static constexpr double pendingLifetime = 30;
    static constexpr int maxSenders = 128;

    BusMonitor(DBusConnection* monitor, DBusConnection* questions);

    // Hands one message of the monitor connection over; what completes lands in `finished`.
    void take(DBusMessage* message, Date now);
    QList<Recorded> finished;

private:
    struct Pending {
        QString appName;
        QString desktopEntry;
        QString title;
        QString body;
        QString sender;
        Date seen = 0;
    };
    QString identify(const Pending& call);
    // "<id>@<server's unique name>@<bus id>", or without the bus id when the bus gave none.
    QString identity(std::uint32_t id, const char* server) const;
    void expire(Date now);

    DBusConnection* questions_;
    QString busId_; // the id the bus gave when the monitor connected; empty when it gave none
    ProcessInfo processes_;
    QHash<QString, Pending> pending_; // by "<sender> <serial>"
    QHash<QString, QString> senders_; // unique name -> desktop entry id
};

} // namespace quillmere::recorder
