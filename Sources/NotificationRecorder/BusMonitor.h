#pragma once

#include "NotchCore/Media/ProcessInfo.h"
#include "NotchCore/Support/Date.h"

#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <utility>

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
    // Calls wait for the server's reply, which comes late when a flood outruns the server:
    // hundreds wait at 1,000 a second. Their texts are cut to their bounds already: some 14,000
    // short ones or 900 of the longest fit within maxPendingBytes.
    static constexpr int maxPending = 16384;
    static constexpr qsizetype maxPendingBytes = 4 * 1024 * 1024;
    static constexpr qint64 pendingLifetimeMs = 30000;
    static constexpr int maxSenders = 128;

    BusMonitor(DBusConnection* monitor, DBusConnection* questions);

    // Hands one message of the monitor connection over, seen at `now` (the date a notification
    // is recorded with) and `nowMs` (the monotonic clock, which times the wait for a reply);
    // what completes lands in `finished`.
    void take(DBusMessage* message, Date now, qint64 nowMs);
    QList<Recorded> finished;
    // Gives up on the calls whose reply has not come within pendingLifetimeMs.
    void expire(qint64 nowMs);
    // Milliseconds until the oldest waiting call is to be given up on (0: now), after expire;
    // -1 while no call waits.
    int msUntilExpiry(qint64 nowMs) const;
    // Calls given up on so far: no room to wait for their reply, no reply in
    // pendingLifetimeMs, or a later call with the same serial from the same sender (one reply
    // can answer only one of them). Any of them the server accepted is a notification not
    // recorded.
    quint64 missed() const { return missed_; }
    // At the end: the calls whose reply has not come are given up on, and counted as missed.
    void giveUpAll();

private:
    struct Pending {
        QString appName;
        QString desktopEntry;
        QString title;
        QString body;
        QString sender;
        qint64 seenMs = 0;
        quint64 sequence = 0; // which call of the key's this is
        qsizetype bytes = 0;  // what it holds, roughly
    };
    QString identify(const Pending& call);
    // "<id>@<server's unique name>@<bus id>", or without the bus id when the bus gave none.
    QString identity(std::uint32_t id, const char* server) const;

    DBusConnection* questions_;
    QString busId_; // the id the bus gave when the monitor connected; empty when it gave none
    ProcessInfo processes_;
    void forget(QHash<QString, Pending>::iterator call);

    QHash<QString, Pending> pending_;               // by "<sender> <serial>"
    std::deque<std::pair<QString, quint64>> order_; // pending_'s keys and sequences as they came
    quint64 sequence_ = 0;
    qsizetype pendingBytes_ = 0;
    quint64 missed_ = 0;
    QHash<QString, QString> senders_; // unique name -> desktop entry id
};

} // namespace quillmere::recorder
