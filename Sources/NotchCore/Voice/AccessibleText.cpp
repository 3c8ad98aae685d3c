/*
 * Types dictated text into another program's focused field over the AT-SPI accessibility bus,
 * using blocking D-Bus calls that all share one deadline. `bus` asks the session bus launcher for
 * the accessibility bus address and connects to it. `focused` lists the registry's applications,
 * leaves out this process, and walks their windows breadth first from the active ones until it
 * reaches an object in the focused state. `write` checks that this object is editable text, then
 * inserts at the caret or in place of the selection. `writeToFocused` runs the three steps in that
 * order and returns false at the first one that fails.
 */
#include "NotchCore/Voice/AccessibleText.h"

#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/SessionBus.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>

#include <algorithm>
#include <vector>

namespace quillmere {

namespace {

// Interface names of the AT-SPI protocol; nullPath is the path the bus uses for a missing
// reference.
const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
const QString textInterface = QStringLiteral("org.a11y.atspi.Text");
const QString editableInterface = QStringLiteral("org.a11y.atspi.EditableText");
const QString applicationInterface = QStringLiteral("org.a11y.atspi.Application");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString nullPath = QStringLiteral("/org/a11y/atspi/null");

// Bits of the state set, as the accessibility bus numbers them.
enum class State : int {
    active = 1,
    editable = 7,
    focused = 12,
    managesDescendants = 31,
    readOnly = 43,
};

using Object = AccessibleText::Object;

// Milliseconds left on the deadline, clamped to 0…2^30 so the value fits the int timeouts that
// Qt's D-Bus calls take.
int remaining(const QDeadlineTimer& deadline) {
    return static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 0, 1 << 30));
}

// Builds, but does not send, a call to one method of one object.
QDBusMessage request(const Object& object, const QString& interface, const QString& method,
                     const QVariantList& arguments = {}) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(object.service, object.path, interface, method);
    message.setArguments(arguments);
    return message;
}

// One blocking question; an error reply once the deadline has passed.
QDBusMessage ask(const QDBusConnection& bus, const QDBusMessage& message,
                 const QDeadlineTimer& deadline) {
    const int ms = remaining(deadline);
    if (ms <= 0) {
        // An error reply lets callers treat a spent deadline like any other failed call, since
        // answered rejects it.
        return message.createErrorReply(QDBusError::Timeout, QString());
    }
    // `call` is non-const, hence the copy; a QDBusConnection copy refers to the same underlying
    // connection.
    return QDBusConnection(bus).call(message, QDBus::Block, ms);
}

// Many questions in flight at once; the replies in the same order.
std::vector<QDBusMessage> askAll(const QDBusConnection& bus,
                                 const std::vector<QDBusMessage>& messages,
                                 const QDeadlineTimer& deadline) {
    std::vector<QDBusPendingCall> calls;
    calls.reserve(messages.size());
    QDBusConnection connection(bus);
    // All calls are sent before any wait, so they run side by side. Each gets the time that was
    // left when sending, and at least 1 ms.
    const int ms = std::max(1, remaining(deadline));
    for (const QDBusMessage& message : messages) {
        calls.push_back(connection.asyncCall(message, ms));
    }
    std::vector<QDBusMessage> replies;
    replies.reserve(calls.size());
    for (QDBusPendingCall& call : calls) {
        // Waiting in order is enough: a reply that arrives early is held by its pending call until
        // its turn.
        call.waitForFinished();
        replies.push_back(call.reply());
    }
    return replies;
}

bool answered(const QDBusMessage& reply, const char* signature) {
    // A reply counts only when it is a method reply with exactly the expected signature; error
    // replies and other types fail here.
    return reply.type() == QDBusMessage::ReplyMessage && reply.signature() == signature;
}

// The references in an a(so) reply; nothing from any other reply.
std::vector<Object> references(const QDBusMessage& reply) {
    std::vector<Object> objects;
    if (!answered(reply, "a(so)")) {
        return objects;
    }
    const QDBusArgument argument = reply.arguments().constFirst().value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        QString service;
        QDBusObjectPath path;
        argument.beginStructure();
        argument >> service >> path;
        argument.endStructure();
        // Empty names and the null path are dropped, so later questions never go to an object that
        // does not exist.
        if (!service.isEmpty() && !path.path().isEmpty() && path.path() != nullPath) {
            objects.push_back(Object{service, path.path()});
        }
    }
    argument.endArray();
    return objects;
}

// The state set of a GetState reply as 64 bits; none for any other reply.
quint64 states(const QDBusMessage& reply) {
    if (!answered(reply, "au")) {
        return 0;
    }
    const auto words = qdbus_cast<QList<uint>>(reply.arguments().constFirst());
    quint64 bits = 0;
    // State sets arrive as 32-bit words; the first two make the 64 bits, with word 0 low. Bit n
    // sits in word n/32 at bit n%32, so readOnly (43) is bit 11 of the second word.
    for (qsizetype i = 0; i < std::min<qsizetype>(words.size(), 2); ++i) {
        bits |= quint64(words[i]) << (32 * i);
    }
    return bits;
}

bool has(quint64 bits, State state) {
    // Tests the bit whose number the state carries; has(bits, State::focused) reads bit 12.
    return (bits >> static_cast<int>(state)) & 1;
}

// Reads one D-Bus property of an object; none unless the reply carries a variant.
std::optional<QVariant> property(const QDBusConnection& bus, const Object& object,
                                 const QString& interface, const QString& name,
                                 const QDeadlineTimer& deadline) {
    const QDBusMessage reply =
        ask(bus, request(object, propertiesInterface, QStringLiteral("Get"), {interface, name}),
            deadline);
    if (!answered(reply, "v")) {
        return std::nullopt;
    }
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

// Only an int argument at the given index counts; an error reply, a missing argument or another
// type gives none.
std::optional<int> integer(const QDBusMessage& reply, int index = 0) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() <= index) {
        return std::nullopt;
    }
    const QVariant value = reply.arguments().at(index);
    if (value.typeId() != QMetaType::Int) {
        return std::nullopt;
    }
    return value.toInt();
}

} // namespace

QDBusConnection AccessibleText::bus(const QDBusConnection& session,
                                    const QDeadlineTimer& deadline) {
    if (!session.isConnected()) {
        // An unnamed, unconnected connection marks the failure; focused and write check
        // isConnected and stop.
        return QDBusConnection(QString());
    }
    const QDBusMessage reply =
        ask(session,
            request(Object{launcherService, launcherPath}, QStringLiteral("org.a11y.Bus"),
                    QStringLiteral("GetAddress")),
            deadline);
    if (!answered(reply, "s")) {
        return QDBusConnection(QString());
    }
    const QString address = reply.arguments().constFirst().toString();
    if (address.isEmpty()) {
        return QDBusConnection(QString());
    }
    // One connection per address, kept for later writes; a bus that went away is dialled again.
    const QString name = QStringLiteral("quillmere-a11y ") + address;
    QDBusConnection connection = QDBusConnection::connectToBus(address, name);
    if (!connection.isConnected()) {
        // A named connection that dropped stays registered but disconnected; removing the name
        // lets the second connectToBus dial afresh.
        QDBusConnection::disconnectFromBus(name);
        connection = QDBusConnection::connectToBus(address, name);
    }
    return connection;
}

std::optional<AccessibleText::Object> AccessibleText::focused(const QDBusConnection& bus,
                                                              const QDeadlineTimer& deadline) {
    if (!bus.isConnected()) {
        return std::nullopt;
    }
    std::vector<Object> applications =
        references(ask(bus,
                       request(Object{registryService, rootPath}, accessibleInterface,
                               QStringLiteral("GetChildren")),
                       deadline));
    // maxObjects bounds the applications asked, the windows kept and the objects visited in the
    // walk, which keeps a crowded desktop within a fixed number of questions.
    applications.resize(std::min<std::size_t>(applications.size(), maxObjects));
    // This program's own objects answer on its main thread, which is waiting here: they are
    // left out, as the focus is in another program's window when text is dictated into it.
    std::vector<QDBusMessage> owners;
    for (const Object& application : applications) {
        owners.push_back(
            request(Object{QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/")},
                    QStringLiteral("org.freedesktop.DBus"),
                    QStringLiteral("GetConnectionUnixProcessID"), {application.service}));
    }
    // One process-ID question per application, sent together; pids[i] answers for applications[i].
    const std::vector<QDBusMessage> pids = askAll(bus, owners, deadline);
    std::vector<QDBusMessage> asks;
    for (std::size_t i = 0; i < applications.size(); ++i) {
        // An application whose process ID cannot be learned is still searched; only a confirmed
        // match with this process is skipped.
        if (answered(pids[i], "u") &&
            pids[i].arguments().constFirst().toUInt() == QCoreApplication::applicationPid()) {
            continue;
        }
        asks.push_back(
            request(applications[i], accessibleInterface, QStringLiteral("GetChildren")));
    }
    std::vector<Object> windows;
    for (const QDBusMessage& reply : askAll(bus, asks, deadline)) {
        for (Object& window : references(reply)) {
            if (windows.size() < static_cast<std::size_t>(maxObjects)) {
                windows.push_back(std::move(window));
            }
        }
    }

    // Breadth first from the active windows, one round of questions per level.
    const auto stateOf = [&](const std::vector<Object>& objects) {
        std::vector<QDBusMessage> messages;
        for (const Object& object : objects) {
            messages.push_back(request(object, accessibleInterface, QStringLiteral("GetState")));
        }
        std::vector<quint64> bits;
        for (const QDBusMessage& reply : askAll(bus, messages, deadline)) {
            bits.push_back(states(reply));
        }
        return bits;
    };
    std::vector<quint64> bits = stateOf(windows);
    std::vector<Object> level;
    std::vector<quint64> levelBits;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        // Only windows in the active state start the walk, so focused fields in background windows
        // are never found.
        if (has(bits[i], State::active)) {
            level.push_back(windows[i]);
            levelBits.push_back(bits[i]);
        }
    }
    // `seen` counts every object taken so far, windows included, against maxObjects.
    std::size_t seen = windows.size();
    while (!level.empty() && !deadline.hasExpired()) {
        std::vector<QDBusMessage> children;
        for (std::size_t i = 0; i < level.size(); ++i) {
            // The first focused object on the shallowest level wins; with several, the order of
            // the replies decides.
            if (has(levelBits[i], State::focused)) {
                return level[i];
            }
            // A table or list with its own idea of the focus may hold any number of children.
            if (!has(levelBits[i], State::managesDescendants)) {
                children.push_back(
                    request(level[i], accessibleInterface, QStringLiteral("GetChildren")));
            }
        }
        std::vector<Object> next;
        for (const QDBusMessage& reply : askAll(bus, children, deadline)) {
            for (Object& child : references(reply)) {
                if (seen >= static_cast<std::size_t>(maxObjects)) {
                    break;
                }
                ++seen;
                next.push_back(std::move(child));
            }
        }
        // The next level's states come in one round. An empty level ends the walk, as does a spent
        // deadline.
        levelBits = stateOf(next);
        level = std::move(next);
    }
    return std::nullopt;
}

bool AccessibleText::write(const QDBusConnection& bus, const Object& object, const QString& text,
                           const QDeadlineTimer& deadline) {
    if (!bus.isConnected() || text.isEmpty()) {
        return false;
    }
    // Four facts are asked in one round: the interfaces, the state, the number of selections, and
    // the toolkit name read from the owning application's root object.
    const std::vector<QDBusMessage> facts = askAll(
        bus,
        {request(object, accessibleInterface, QStringLiteral("GetInterfaces")),
         request(object, accessibleInterface, QStringLiteral("GetState")),
         request(object, textInterface, QStringLiteral("GetNSelections")),
         request(Object{object.service, rootPath}, propertiesInterface, QStringLiteral("Get"),
                 {applicationInterface, QStringLiteral("ToolkitName")})},
        deadline);
    const QStringList interfaces =
        answered(facts[0], "as") ? facts[0].arguments().constFirst().toStringList() : QStringList();
    const quint64 bits = states(facts[1]);
    // Both text interfaces must be offered, and the state must say editable and not read-only. Any
    // failed question counts as no.
    if (!interfaces.contains(editableInterface) || !interfaces.contains(textInterface) ||
        !has(bits, State::editable) || has(bits, State::readOnly)) {
        return false;
    }
    // Offsets and the inserted length count characters, except that Qt's bridge counts UTF-16
    // units and the other toolkits take the length in UTF-8 bytes.
    const bool qt = answered(facts[3], "v") &&
                    facts[3].arguments().constFirst().value<QDBusVariant>().variant().toString() ==
                        QStringLiteral("Qt");
    // For "é", Qt's bridge gets length 1, while other toolkits get 2 UTF-8 bytes and move the
    // caret by 1 character. For an emoji, Qt gets 2 for both.
    const int length = static_cast<int>(qt ? text.size() : text.toUtf8().size());
    const int characters = static_cast<int>(qt ? text.size() : text.toUcs4().size());

    int start = -1;
    int end = -1;
    // Only the first selection is used. An empty range is ignored and a reversed one is ordered:
    // from 8 to 3 gives start 3 and end 8.
    if (integer(facts[2]).value_or(0) > 0) {
        const QDBusMessage selection =
            ask(bus, request(object, textInterface, QStringLiteral("GetSelection"), {0}), deadline);
        const auto from = integer(selection, 0);
        const auto to = integer(selection, 1);
        if (from && to && *from != *to && *from >= 0 && *to >= 0) {
            start = std::min(*from, *to);
            end = std::max(*from, *to);
        }
    }
    if (start < 0) {
        const auto caret =
            property(bus, object, textInterface, QStringLiteral("CaretOffset"), deadline);
        // Without a usable selection, the caret must be a readable, non-negative int, or nothing
        // is written.
        if (!caret || caret->typeId() != QMetaType::Int || caret->toInt() < 0) {
            return false;
        }
        start = end = caret->toInt();
    }
    // The text goes in after the selection before the selection goes: a refused insert then
    // leaves the field as it was, for the paste to replace the selection instead.
    const QDBusMessage inserted = ask(
        bus, request(object, editableInterface, QStringLiteral("InsertText"), {end, text, length}),
        deadline);
    // A refused or failed insert returns false with the field unchanged.
    if (!answered(inserted, "b") || !inserted.arguments().constFirst().toBool()) {
        return false;
    }
    // Deleting start…end is still correct after the insert, because the text went in at end, after
    // the range.
    if (end > start) {
        const QDBusMessage removed =
            ask(bus, request(object, editableInterface, QStringLiteral("DeleteText"), {start, end}),
                deadline);
        if (!answered(removed, "b") || !removed.arguments().constFirst().toBool()) {
            // The text is in; the selection stays beside it rather than being lost.
            qCInfo(Log::voice()) << "Поле не убрало выделение после вставки";
            return true;
        }
    }
    // Where typing would have left it; a field that keeps its caret elsewhere still has the text.
    ask(bus, request(object, textInterface, QStringLiteral("SetCaretOffset"), {start + characters}),
        deadline);
    return true;
}

bool AccessibleText::writeToFocused(const QString& text, const QDBusConnection& session,
                                    int milliseconds) {
    // One deadline covers the whole job: the bus lookup, the search and the write all spend from
    // its milliseconds.
    const QDeadlineTimer deadline(milliseconds);
    const QDBusConnection accessibility = bus(session, deadline);
    const std::optional<Object> object = focused(accessibility, deadline);
    return object && write(accessibility, *object, text, deadline);
}

bool AccessibleText::writeToFocused(const QString& text) {
    // Uses the connection of the process's shared session bus.
    return writeToFocused(text, SessionBus::shared().connection());
}

} // namespace quillmere
