/*
 * Rebuilds notifications from traffic seen on a monitoring D-Bus connection. Each Notify call is
 * parsed, cut to its bounds and kept under its sender and serial until a reply addressed back with
 * that serial completes it into a Recorded entry. A deque keeps arrival order with a sequence
 * number, so entries already answered, replaced or removed are skipped lazily by expire,
 * msUntilExpiry and giveUpAll. A count cap, a byte estimate and a lifetime bound the waiting
 * calls, and each call dropped unanswered raises missed_.
 */
#include "BusMonitor.h"

#include "NotchCore/Notifications/DesktopEntryNames.h"
#include "NotchCore/Notifications/NotificationText.h"

#include <dbus/dbus.h>

#include <algorithm>

namespace quillmere::recorder {

namespace {

// A reply carries the caller's name as its destination and the call's serial as its reply serial,
// so both sides build the same key; a null peer gives a key that begins with the space.
QString key(const char* peer, dbus_uint32_t serial) {
    return QString::fromUtf8(peer ? peer : "") + QLatin1Char(' ') + QString::number(serial);
}

// Any argument that is not a string reads as empty rather than failing.
QString stringAt(DBusMessageIter* iter) {
    if (dbus_message_iter_get_arg_type(iter) != DBUS_TYPE_STRING) {
        return {};
    }
    const char* text = nullptr;
    dbus_message_iter_get_basic(iter, &text);
    return QString::fromUtf8(text ? text : "");
}

// The "desktop-entry" hint of the a{sv} at `iter`, when it holds a string.
QString desktopEntryHint(DBusMessageIter* hints) {
    // The first "desktop-entry" key with a variant value decides, even when that variant holds no
    // string, which then gives an empty result.
    DBusMessageIter entry;
    dbus_message_iter_recurse(hints, &entry);
    while (dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_DICT_ENTRY) {
        DBusMessageIter pair;
        dbus_message_iter_recurse(&entry, &pair);
        if (stringAt(&pair) == QLatin1String("desktop-entry") && dbus_message_iter_next(&pair) &&
            dbus_message_iter_get_arg_type(&pair) == DBUS_TYPE_VARIANT) {
            DBusMessageIter value;
            dbus_message_iter_recurse(&pair, &value);
            return stringAt(&value);
        }
        dbus_message_iter_next(&entry);
    }
    return {};
}

} // namespace

// A null monitor, or one that gave no server id, leaves busId_ empty, and identities then carry no
// bus part.
BusMonitor::BusMonitor(DBusConnection* monitor, DBusConnection* questions) : questions_(questions) {
    // Known from the connection's handshake: nothing is sent on the monitor connection.
    if (char* id = monitor ? dbus_connection_get_server_id(monitor) : nullptr) {
        busId_ = QString::fromLatin1(id);
        dbus_free(id);
    }
}

// A null server name leaves the middle part empty, giving "<id>@@<bus id>".
QString BusMonitor::identity(std::uint32_t id, const char* server) const {
    QString identity =
        QString::number(id) + QLatin1Char('@') + QString::fromUtf8(server ? server : "");
    if (!busId_.isEmpty()) {
        identity += QLatin1Char('@') + busId_;
    }
    return identity;
}

void BusMonitor::take(DBusMessage* message, Date now, qint64 nowMs) {
    // Expiry runs before each message, so a reply that comes after the lifetime finds its call
    // already dropped and counted as missed.
    expire(nowMs);
    const int type = dbus_message_get_type(message);
    if (type == DBUS_MESSAGE_TYPE_METHOD_CALL) {
        // Only Notify calls with the exact signature that expect a reply are kept; a call sent
        // without wanting a reply could never be paired.
        if (!dbus_message_is_method_call(message, "org.freedesktop.Notifications", "Notify") ||
            !dbus_message_has_signature(message, "susssasa{sv}i") ||
            dbus_message_get_no_reply(message)) {
            return;
        }
        DBusMessageIter args;
        dbus_message_iter_init(message, &args);
        // Cut to what is kept now: many calls may wait for their replies.
        Pending call;
        call.appName = NotificationText::bounded(stringAt(&args), NotificationText::maxIdentifier);
        dbus_message_iter_next(&args); // replaces_id: the server answers with the same id
        dbus_message_iter_next(&args); // app_icon
        dbus_message_iter_next(&args);
        call.title = NotificationText::bounded(stringAt(&args), NotificationText::maxTitle);
        dbus_message_iter_next(&args);
        // The body is turned into plain text before it is bounded, so the bound applies to the
        // converted text.
        call.body = NotificationText::bounded(NotificationText::plainText(stringAt(&args)),
                                              NotificationText::maxBody);
        dbus_message_iter_next(&args); // actions
        // Skips actions to reach the hints; the trailing expire timeout is never read.
        dbus_message_iter_next(&args);
        call.desktopEntry =
            NotificationText::bounded(desktopEntryHint(&args), NotificationText::maxIdentifier);
        call.sender = QString::fromUtf8(dbus_message_get_sender(message));
        call.seenMs = nowMs;
        // The sequence tells this call apart from an earlier one stored under the same key, which
        // is how stale order_ entries are recognised.
        call.sequence = ++sequence_;
        // A rough size: 256 bytes of overhead plus two bytes per UTF-16 unit. An app name of 10, a
        // title of 20, a body of 100, no entry and a sender of 6 count 256 + 2 × 136 = 528.
        call.bytes = 256 + 2 * (call.appName.size() + call.title.size() + call.body.size() +
                                call.desktopEntry.size() + call.sender.size());
        const QString called =
            key(dbus_message_get_sender(message), dbus_message_get_serial(message));
        if (const auto earlier = pending_.find(called); earlier != pending_.end()) {
            // A sender that repeats a serial: a reply answers only one call of it, the later.
            ++missed_;
            forget(earlier);
        }
        // The new call is the one dropped; its reply later finds no match and is ignored.
        if (pending_.size() >= maxPending || pendingBytes_ + call.bytes > maxPendingBytes) {
            // Calls the server answers more slowly than they come, or never: the oldest expire
            // first.
            ++missed_;
            return;
        }
        pendingBytes_ += call.bytes;
        pending_.insert(called, call);
        order_.push_back({called, call.sequence});
        // order_ entries are removed lazily, so it can outgrow pending_; past 32,768 entries it is
        // cut down to those that still match a waiting call.
        if (order_.size() > std::size_t(2 * maxPending)) {
            // A call that is never answered while later ones are: only the ones that wait stay.
            std::erase_if(order_, [this](const std::pair<QString, quint64>& entry) {
                const auto found = pending_.constFind(entry.first);
                return found == pending_.constEnd() || found->sequence != entry.second;
            });
        }
        return;
    }
    // Only replies and errors can complete a call; signals are ignored.
    if (type != DBUS_MESSAGE_TYPE_METHOD_RETURN && type != DBUS_MESSAGE_TYPE_ERROR) {
        return;
    }
    // The reply's destination and reply serial rebuild the key the call was stored under.
    const auto found = pending_.find(
        key(dbus_message_get_destination(message), dbus_message_get_reply_serial(message)));
    if (found == pending_.end()) {
        return;
    }
    // Copied first, since forget erases the hash entry the iterator points at.
    const Pending call = *found;
    forget(found);
    dbus_uint32_t id = 0;
    // An error reply, or one without a uint32 id, removes the call without counting it as missed.
    if (type == DBUS_MESSAGE_TYPE_ERROR ||
        !dbus_message_get_args(message, nullptr, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID)) {
        return;
    }
    Recorded done;
    done.appIdentifier = NotificationText::bounded(identify(call), NotificationText::maxIdentifier);
    done.title = call.title;
    done.body = call.body;
    done.identifier = identity(id, dbus_message_get_sender(message));
    done.date = now;
    // Entries without an app identifier, or with neither title nor body, are dropped without
    // counting.
    if (done.appIdentifier.isEmpty() || (done.title.isEmpty() && done.body.isEmpty())) {
        return;
    }
    finished << done;
}

void BusMonitor::expire(qint64 nowMs) {
    // Oldest first: calls answered meanwhile, then those past their lifetime.
    while (!order_.empty()) {
        const auto& [called, sequence] = order_.front();
        const auto found = pending_.find(called);
        const bool waits = found != pending_.end() && found->sequence == sequence;
        if (waits && nowMs - found->seenMs < pendingLifetimeMs) {
            return;
        }
        if (waits) {
            ++missed_;
            forget(found);
        }
        order_.pop_front();
    }
}

void BusMonitor::giveUpAll() {
    missed_ += quint64(pending_.size());
    pending_.clear();
    order_.clear();
    pendingBytes_ = 0;
}

// The first live entry is the oldest waiting call. A call seen at 1,000 ms gives 1,000 + 30,000 −
// now, so 6,000 at now = 25,000; the result is clamped to 0..30,000.
int BusMonitor::msUntilExpiry(qint64 nowMs) const {
    for (const auto& [called, sequence] : order_) {
        const auto found = pending_.constFind(called);
        if (found != pending_.constEnd() && found->sequence == sequence) {
            return int(std::clamp<qint64>(found->seenMs + pendingLifetimeMs - nowMs, 0,
                                          pendingLifetimeMs));
        }
    }
    return -1;
}

// Keeps pendingBytes_ in step with pending_; every single removal from pending_ goes through here.
void BusMonitor::forget(QHash<QString, Pending>::iterator call) {
    pendingBytes_ -= call->bytes;
    pending_.erase(call);
}

// A desktop-entry hint that passes the plain-identifier check wins; otherwise the sender's
// process, otherwise the trimmed app name.
QString BusMonitor::identify(const Pending& call) {
    if (DesktopEntryNames::isPlainIdentifier(call.desktopEntry)) {
        return call.desktopEntry;
    }
    QString fromProcess;
    if (const auto known = senders_.constFind(call.sender); known != senders_.constEnd()) {
        fromProcess = *known;
    } else if (questions_ && !call.sender.isEmpty()) {
        // Asks the bus daemon for the sender's process id over the question connection, blocking
        // for up to 500 ms; the monitor connection itself never sends.
        DBusMessage* ask =
            dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                         "org.freedesktop.DBus", "GetConnectionUnixProcessID");
        const QByteArray name = call.sender.toUtf8();
        const char* namePtr = name.constData();
        dbus_message_append_args(ask, DBUS_TYPE_STRING, &namePtr, DBUS_TYPE_INVALID);
        DBusMessage* answer =
            dbus_connection_send_with_reply_and_block(questions_, ask, 500, nullptr);
        dbus_message_unref(ask);
        dbus_uint32_t pid = 0;
        if (answer &&
            dbus_message_get_args(answer, nullptr, DBUS_TYPE_UINT32, &pid, DBUS_TYPE_INVALID) &&
            pid > 0) {
            if (const auto application = processes_.application(pid)) {
                fromProcess = application->bundleIdentifier;
            }
        }
        if (answer) {
            dbus_message_unref(answer);
        }
        // The cache is emptied whole at 128 senders rather than evicting one entry.
        if (senders_.size() >= maxSenders) {
            senders_.clear();
        }
        // A failed lookup is cached too, as an empty string, so each sender is asked about at most
        // once until the cache is emptied.
        senders_.insert(call.sender, fromProcess);
    }
    if (!fromProcess.isEmpty()) {
        return fromProcess;
    }
    return call.appName.trimmed();
}

} // namespace quillmere::recorder
