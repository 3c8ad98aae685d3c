/*
 * Works out a process's session from its display and session bus id, compares two of them, and
 * writes and reads the one-line form the running instance sends on its socket. line and fromLine
 * are inverses: values are percent-encoded, so a space or '=' in a value cannot split the line.
 */
#include "Quillmere/SessionIdentity.h"

#include "NotchCore/Support/SessionBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>

namespace quillmere {

namespace {

constexpr QLatin1String linePrefix("quillmere session");
constexpr QLatin1String displayField("display");
constexpr QLatin1String busField("bus");

// A value over longestField bytes of UTF-8 is sent empty, which the reader takes as unknown; a
// 300-byte display goes out as "display=".
QByteArray field(const QString& value) {
    const QByteArray bytes = value.toUtf8();
    return bytes.size() > SessionIdentity::longestField ? QByteArray() : bytes.toPercentEncoding();
}

} // namespace

SessionIdentity SessionIdentity::current() {
    return of(qEnvironmentVariable("DISPLAY"), SessionBus::shared().connection());
}

// The call blocks for at most busWaitMs; an error reply, a timeout or an unexpected argument count
// leaves busId empty.
SessionIdentity SessionIdentity::of(const QString& display, const QDBusConnection& bus) {
    SessionIdentity identity{display, {}};
    if (!bus.isConnected()) {
        return identity;
    }
    const QDBusMessage reply =
        bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                QStringLiteral("/org/freedesktop/DBus"),
                                                QStringLiteral("org.freedesktop.DBus"),
                                                QStringLiteral("GetId")),
                 QDBus::Block, busWaitMs);
    if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1) {
        identity.busId = reply.arguments().constFirst().toString();
    }
    return identity;
}

QString SessionIdentity::normalDisplay(const QString& display) {
    const QString name = display.trimmed();
    // Examples: "unix:1" gives host "unix", which is cleared, so the result is ":1"; "host:1.0"
    // gives "host:1"; a name with no colon comes back trimmed.
    const qsizetype colon = name.lastIndexOf(QLatin1Char(':'));
    if (name.isEmpty() || colon < 0) {
        return name;
    }
    QString host = name.left(colon);
    if (host == QLatin1String("unix")) {
        host.clear();
    }
    const QString number = name.mid(colon + 1).section(QLatin1Char('.'), 0, 0);
    return host + QLatin1Char(':') + number;
}

bool SessionIdentity::sameSession(const SessionIdentity& running, const SessionIdentity& starting) {
    const QString theirs = normalDisplay(running.display);
    const QString ours = normalDisplay(starting.display);
    // For example, ":1" and ":0" are different sessions even when both report the same bus id.
    if (!theirs.isEmpty() && !ours.isEmpty()) {
        return theirs == ours;
    }
    if (!running.busId.isEmpty() && !starting.busId.isEmpty()) {
        return running.busId == starting.busId;
    }
    // When neither the displays nor the bus ids are known on both sides, the two count as one
    // session.
    return true;
}

QByteArray SessionIdentity::line() const {
    return QByteArray(linePrefix.data(), linePrefix.size()) + ' ' + displayField.data() + '=' +
           field(display) + ' ' + busField.data() + '=' + field(busId) + '\n';
}

std::optional<SessionIdentity> SessionIdentity::fromLine(const QByteArray& line) {
    // Without the final newline, or over longestLine bytes, the answer is refused whole.
    if (!line.endsWith('\n') || line.size() > longestLine) {
        return std::nullopt;
    }
    const QList<QByteArray> words = line.chopped(1).split(' ');
    // The first two words must form exactly "quillmere session".
    if (words.size() < 2 || words[0] + ' ' + words[1] != linePrefix) {
        return std::nullopt;
    }
    SessionIdentity identity;
    for (qsizetype i = 2; i < words.size(); ++i) {
        const qsizetype equals = words[i].indexOf('=');
        // A word with no '=', or one that starts with '=', rejects the whole line. Unknown keys
        // are skipped, and a repeated key keeps its last value.
        if (equals <= 0) {
            return std::nullopt;
        }
        const QByteArray key = words[i].left(equals);
        const QString value =
            QString::fromUtf8(QByteArray::fromPercentEncoding(words[i].mid(equals + 1)));
        if (key == displayField) {
            identity.display = value;
        } else if (key == busField) {
            identity.busId = value;
        }
    }
    return identity;
}

} // namespace quillmere
