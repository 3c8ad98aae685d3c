// Which session a process runs in, as the running instance tells a later start: what tells two
// sessions apart, and the line that carries it.
#include "Quillmere/SessionIdentity.h"

#include "PrivateBus.h"
#include "QtPrinters.h"

#include <QDBusConnection>

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

const QString firstBus = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString secondBus = QStringLiteral("fedcba9876543210fedcba9876543210");

} // namespace

// The table shows the rule: when both sides name a display, the normalized displays alone decide,
// so a shared user bus does not join two displays and a restarted bus does not split one. When a
// display is missing on either side, equal bus ids mean the same session, and different ones mean
// another. When nothing can be compared, such as a display on one side and only a bus on the
// other, the start counts as the same session. A blank display counts as missing.
TEST(SessionIdentity, TheDisplayDecidesAndTheBusOnlyWhereADisplayIsMissing) {
    const struct {
        const char* name;
        SessionIdentity running;
        SessionIdentity starting;
        bool same;
    } cases[] = {
        {"the same display and bus", {":0", firstBus}, {":0", firstBus}, true},
        {"another display", {":0", firstBus}, {":1", secondBus}, false},
        // Every session of a user on one user bus.
        {"another display on the user's one bus", {":0", firstBus}, {":1", firstBus}, false},
        {"another display, no buses", {":0", ""}, {":1", ""}, false},
        // A restarted bus has another id; the session is the same.
        {"the same display, the bus restarted", {":0", firstBus}, {":0", secondBus}, true},
        {"the same display written otherwise", {":1.0", ""}, {"unix:1", ""}, true},
        {"the same number on another host", {"localhost:10.0", ""}, {":10", ""}, false},
        {"no display here, another bus", {":0", firstBus}, {"", secondBus}, false},
        {"no display there, the same bus", {"", firstBus}, {":1", firstBus}, true},
        {"a blank display, another bus", {"  ", firstBus}, {":1", secondBus}, false},
        {"no displays, other buses", {"", firstBus}, {"", secondBus}, false},
        {"a display and a bus on either side only", {":0", ""}, {"", firstBus}, true},
        {"nothing known there", {}, {":1", firstBus}, true},
        {"nothing known at all", {}, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The arguments are swapped to check that sameSession gives the same answer whichever side
        // is the running instance.
        EXPECT_EQ(SessionIdentity::sameSession(c.running, c.starting), c.same);
        EXPECT_EQ(SessionIdentity::sameSession(c.starting, c.running), c.same) << "either way";
    }
}

// A worked example from the table: ":12.3" loses its screen number and becomes ":12", and
// "unix:0.1" loses both prefix and screen to become ":0". Another host is kept, surrounding spaces
// are trimmed, and a name without a colon passes unchanged.
TEST(SessionIdentity, DisplayNamesComeToTheServerTheyName) {
    const std::pair<const char*, const char*> cases[] = {
        {":0", ":0"},
        {":0.0", ":0"},
        {":12.3", ":12"},
        {"unix:0", ":0"},
        {"unix:0.1", ":0"},
        {"localhost:10.0", "localhost:10"},
        {"host.example:2", "host.example:2"},
        {" :1 ", ":1"},
        {"", ""},
        {"   ", ""},
        {"nocolon", "nocolon"},
    };
    for (const auto& [given, normal] : cases) {
        EXPECT_EQ(SessionIdentity::normalDisplay(QString::fromUtf8(given)),
                  QString::fromUtf8(normal))
            << given;
    }
}

TEST(SessionIdentity, TheLineCarriesBothFieldsWhateverTheyHold) {
    const SessionIdentity cases[] = {
        {":0", firstBus},
        {"", ""},
        {":1", ""},
        {"", firstBus},
        // Nothing in a field breaks the line or the fields apart.
        {"host name:1 bus=x", "a b\nc"},
        {"дисплей:2", "%41=%"},
    };
    // Each identity must round-trip through line(). A line has exactly one newline, at its end, so
    // spaces, newlines, '=' and '%' inside a field have to be escaped.
    for (const SessionIdentity& identity : cases) {
        const QByteArray line = identity.line();
        SCOPED_TRACE(line.toStdString());
        EXPECT_TRUE(line.startsWith("quillmere session "));
        EXPECT_TRUE(line.endsWith('\n'));
        EXPECT_EQ(line.count('\n'), 1);
        EXPECT_EQ(SessionIdentity::fromLine(line), std::optional<SessionIdentity>(identity));
    }

    // A field longer than any display or bus id is not sent; the line stays short.
    const SessionIdentity huge{QString(SessionIdentity::longestField + 1, QLatin1Char(':')),
                               QString(SessionIdentity::longestField + 1, QLatin1Char('a'))};
    // A field longer than longestField is dropped, not cut short, so the huge identity reads back
    // as an empty one.
    EXPECT_LE(huge.line().size(), SessionIdentity::longestLine);
    EXPECT_EQ(SessionIdentity::fromLine(huge.line()),
              std::optional<SessionIdentity>(SessionIdentity{}));
    // At exactly longestField, with every character one that needs escaping, the line still fits
    // longestLine and both fields come back whole.
    const SessionIdentity longest{QString(SessionIdentity::longestField, QLatin1Char(' ')),
                                  QString(SessionIdentity::longestField, QLatin1Char('='))};
    EXPECT_LE(longest.line().size(), SessionIdentity::longestLine);
    EXPECT_EQ(SessionIdentity::fromLine(longest.line()), std::optional<SessionIdentity>(longest));
}

// A later version may say more; what this one does not know is passed over.
TEST(SessionIdentity, UnknownFieldsArePassedOverAndOtherLinesRefused) {
    // After the prefix, space-separated key=value fields are read: unknown keys are skipped, an
    // empty value is accepted, and %3A stands for ':' as the expected result shows.
    EXPECT_EQ(SessionIdentity::fromLine("quillmere session seat=seat0 display=%3A3 bus=ab x=\n"),
              std::optional<SessionIdentity>({":3", "ab"}));
    // The prefix alone parses as an empty identity, which is not a refusal.
    EXPECT_EQ(SessionIdentity::fromLine("quillmere session\n"),
              std::optional<SessionIdentity>(SessionIdentity{}));
    // Each line here is refused for a different reason: no final newline, another command word, a
    // prefix word that only starts the same, a key without '=', an empty key, a blank or empty
    // line, and a line longer than longestLine.
    const QByteArray refused[] = {
        "quillmere session display=:0",
        "quillmere show-panel\n",
        "quillmere hello\n",
        "quillmere sessions display=:0\n",
        "quillmere session display\n",
        "quillmere session =x\n",
        "\n",
        "",
        "quillmere session display=" + QByteArray(SessionIdentity::longestLine, 'x') + "\n",
    };
    for (const QByteArray& line : refused) {
        EXPECT_FALSE(SessionIdentity::fromLine(line).has_value()) << line.left(60).toStdString();
    }
}

// The bus's id is the daemon's own: every connection to it hears the same one, and another bus
// (or the same one restarted) has another.
TEST(SessionIdentity, TheBusNamesItsOwnIdAndNoBusNone) {
    test::PrivateBus bus;
    test::PrivateBus otherBus;
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    ASSERT_TRUE(otherBus.isRunning()) << otherBus.error().toStdString();
    // Each call opens a connection under a fresh name, so Qt cannot hand back a connection already
    // open under that name. It reads the identity and releases the name afterwards.
    const auto idOn = [](const QString& address, const QString& name) {
        QString id;
        {
            const QDBusConnection connection = QDBusConnection::connectToBus(address, name);
            EXPECT_TRUE(connection.isConnected()) << name.toStdString();
            const SessionIdentity identity = SessionIdentity::of(QStringLiteral(":7"), connection);
            EXPECT_EQ(identity.display, QStringLiteral(":7"));
            id = identity.busId;
        }
        QDBusConnection::disconnectFromBus(name);
        return id;
    };
    const QString id = idOn(bus.address(), QStringLiteral("session-identity-1"));
    EXPECT_EQ(id.size(), 32) << id.toStdString();
    // A second connection to the same daemon hears the same id, while the other daemon gives a
    // different one.
    EXPECT_EQ(idOn(bus.address(), QStringLiteral("session-identity-2")), id);
    EXPECT_NE(idOn(otherBus.address(), QStringLiteral("session-identity-3")), id);
    // The restarted daemon is reached through stableAddress and reports a new id. This is why
    // equal displays ignore differing bus ids in the first test.
    ASSERT_TRUE(bus.restart()) << bus.error().toStdString();
    const QString restarted = idOn(bus.stableAddress(), QStringLiteral("session-identity-4"));
    EXPECT_EQ(restarted.size(), 32);
    EXPECT_NE(restarted, id);

    // The connection to noBus fails, yet of() still keeps the display it was given and leaves the
    // bus id empty.
    const QDBusConnection none = QDBusConnection::connectToBus(
        QString::fromLatin1(test::PrivateBus::noBus), QStringLiteral("session-identity-none"));
    EXPECT_FALSE(none.isConnected());
    EXPECT_EQ(SessionIdentity::of(QStringLiteral(":7"), none),
              (SessionIdentity{QStringLiteral(":7"), QString()}));
    QDBusConnection::disconnectFromBus(QStringLiteral("session-identity-none"));
}
