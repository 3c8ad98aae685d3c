/*
 * Turns the login manager's ListInhibitors reply into the watcher's `PowerAssertion` list and
 * answers whether another process holds the display awake. The query is a blocking call capped at
 * `callTimeout` milliseconds. An unconnected bus, an error or a reply of another shape yields an
 * empty list, which means no hold.
 */
#include "NotchCore/Standby/LogindInhibitors.h"

#include <QDBusArgument>
#include <QDBusMetaType>

#include <unistd.h>

namespace quillmere {

namespace {

// The fields follow the order of the "a(ssssuu)" signature, and `operator>>` reads them in that
// order.
struct Inhibitor {
    QString what, who, why, mode;
    quint32 uid = 0, pid = 0;
};

const QDBusArgument& operator>>(const QDBusArgument& argument, Inhibitor& inhibitor) {
    argument.beginStructure();
    argument >> inhibitor.what >> inhibitor.who >> inhibitor.why >> inhibitor.mode >>
        inhibitor.uid >> inhibitor.pid;
    argument.endStructure();
    return argument;
}

} // namespace

std::vector<IdleWatcher::PowerAssertion> LogindInhibitors::assertions(const QDBusMessage& reply) {
    std::vector<IdleWatcher::PowerAssertion> out;
    // Checking the signature first makes sure the structure reads below match the reply.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != "a(ssssuu)" ||
        reply.arguments().isEmpty()) {
        return out;
    }
    const auto argument = reply.arguments().constFirst().value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        Inhibitor inhibitor;
        argument >> inhibitor;
        const bool blocks = inhibitor.mode == QLatin1String("block");
        // The what-list is colon-separated. Example: "sleep:idle" becomes
        // "PreventUserIdleDisplaySleep", while "shutdown" stays "shutdown" and so never counts as
        // a display hold.
        const bool idle = inhibitor.what.split(QLatin1Char(':')).contains(QLatin1String("idle"));
        // A "delay" inhibitor gets level 0, which `IdleWatcher::displayHeld` ignores.
        out.push_back({qint64(inhibitor.pid),
                       idle ? QStringLiteral("PreventUserIdleDisplaySleep") : inhibitor.what,
                       blocks ? 1 : 0});
    }
    argument.endArray();
    return out;
}

std::vector<IdleWatcher::PowerAssertion> LogindInhibitors::assertions(const QDBusConnection& bus) {
    if (!bus.isConnected()) {
        return {};
    }
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("ListInhibitors"));
    // A timed-out call returns an error message, which `assertions(reply)` turns into an empty
    // list.
    return assertions(bus.call(call, QDBus::Block, callTimeout));
}

bool LogindInhibitors::displayHeld(const QDBusConnection& bus) {
    return IdleWatcher::displayHeld(assertions(bus), qint64(::getpid()));
}

} // namespace quillmere
