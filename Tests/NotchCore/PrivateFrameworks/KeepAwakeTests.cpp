#include "NotchCore/System/CaffeineControl.h"

#include "CategoryLog.h"
#include "DBusMock.h"
#include "PrivateBus.h"
#include "Settles.h"

#include <QTimer>

#include <gtest/gtest.h>

using namespace quillmere;
using quillmere::test::CategoryLog;
using quillmere::test::DBusMock;
using quillmere::test::PrivateBus;
using quillmere::test::settles;

namespace {

const QString screenSaver = QStringLiteral("org.freedesktop.ScreenSaver");
const QString screenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");

int callsOf(const DBusMock& mock, const char* method) {
    int count = 0;
    for (const auto& call : mock.calls(screenSaverPath)) {
        count += call.method == QLatin1String(method) ? 1 : 0;
    }
    return count;
}

// Asks for `on` and turns the event loop until the control answers; the answer, none without one.
std::optional<bool> setAndWait(CaffeineControl& caffeine, bool on) {
    std::optional<bool> answer;
    caffeine.set(on, [&answer](bool holds) { answer = holds; });
    settles([&answer] { return answer.has_value(); });
    return answer;
}

// A screen saver whose Inhibit returns 7; `hang`: its process stops at the first Inhibit until
// resumed.
void addScreenSaverMethods(const DBusMock& mock, bool hang = false) {
    if (hang) {
        ASSERT_EQ(mock.hangOnFirstCall(screenSaverPath, screenSaver, QStringLiteral("Inhibit"),
                                       QStringLiteral("ss"), QStringLiteral("u"),
                                       QStringLiteral("ret = 7\n")),
                  QString());
    }
    for (const auto& method :
         {QStringList{"Inhibit", "ss", "u", "ret = 7"}, QStringList{"UnInhibit", "u", "", ""}}) {
        if (hang && method[0] == QLatin1String("Inhibit")) {
            continue;
        }
        const QDBusMessage added =
            mock.control(screenSaverPath, QStringLiteral("AddMethod"),
                         {screenSaver, method[0], method[1], method[2], method[3]});
        ASSERT_EQ(added.type(), QDBusMessage::ReplyMessage) << added.errorMessage().toStdString();
    }
}

} // namespace

TEST(KeepAwake, HoldsOneInhibitionWhileOn) {
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    DBusMock mock(bus.address(), DBusMock::Object{screenSaver, screenSaverPath, screenSaver});
    ASSERT_TRUE(mock.isRunning()) << mock.error().toStdString();
    addScreenSaverMethods(mock);

    CategoryLog log("com.orvak.notch.system");
    {
        CaffeineControl caffeine(mock.connection());
        // Off with nothing held: nothing to do.
        EXPECT_EQ(setAndWait(caffeine, false), true);
        EXPECT_TRUE(log.messages().isEmpty());

        EXPECT_EQ(setAndWait(caffeine, true), true);
        EXPECT_EQ(setAndWait(caffeine, true), true);
        EXPECT_TRUE(caffeine.isOn());
        EXPECT_EQ(callsOf(mock, "Inhibit"), 1);
        EXPECT_EQ(setAndWait(caffeine, false), true);
        EXPECT_FALSE(caffeine.isOn());
        EXPECT_TRUE(settles([&mock] { return callsOf(mock, "UnInhibit") == 1; }));
        EXPECT_EQ(log.count(QStringLiteral("Кофеин: включён")), 1);
        EXPECT_EQ(log.count(QStringLiteral("Кофеин: выключен")), 1);

        // Still on when the control ends: it lets the inhibition go.
        EXPECT_EQ(setAndWait(caffeine, true), true);
    }
    EXPECT_TRUE(settles([&mock] { return callsOf(mock, "UnInhibit") == 2; }));
}

TEST(KeepAwake, WithoutTheSessionServiceStaysOff) {
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    const QString name = QStringLiteral("keep-awake-bare");
    QDBusConnection connection = QDBusConnection::connectToBus(bus.address(), name);
    {
        CaffeineControl caffeine(connection);
        EXPECT_EQ(setAndWait(caffeine, true), false);
        EXPECT_FALSE(caffeine.isOn());
    }
    QDBusConnection::disconnectFromBus(name);
}

// A screen saver that does not answer holds up neither the click nor the event loop: the switch
// turns on when the answer comes, and an answer that comes after the switch went off (or the
// control ended) is let go at once.
TEST(KeepAwake, AHangingScreenSaverKeepsNoOneWaiting) {
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    // Longer than any test: only the service's answer can end the call.
    constexpr int patientMs = 10 * 60 * 1000;
    const struct {
        const char* name;
        // 0: waits for the answer; 1: turned off meanwhile; 2: the control ends meanwhile.
        int meanwhile;
    } cases[] = {{"answered late", 0}, {"turned off meanwhile", 1}, {"control ends meanwhile", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DBusMock mock(bus.address(), DBusMock::Object{screenSaver, screenSaverPath, screenSaver});
        ASSERT_TRUE(mock.isRunning()) << mock.error().toStdString();
        addScreenSaverMethods(mock, true);

        auto caffeine = std::make_unique<CaffeineControl>(mock.connection(), patientMs);
        std::vector<bool> answers;
        caffeine->set(true, [&answers](bool holds) { answers.push_back(holds); });
        ASSERT_TRUE(settles([&mock] { return mock.isStopped(); })) << "the service was never asked";
        bool turned = false;
        QTimer::singleShot(0, [&turned] { turned = true; });
        EXPECT_TRUE(settles([&turned] { return turned; }));
        EXPECT_TRUE(mock.isStopped());
        EXPECT_TRUE(answers.empty()) << "answered without the service";
        EXPECT_TRUE(caffeine->isAsking());
        EXPECT_FALSE(caffeine->isOn());

        if (c.meanwhile == 1) {
            caffeine->set(false);
            EXPECT_EQ(answers, std::vector<bool>{false});
        } else if (c.meanwhile == 2) {
            caffeine.reset();
        }
        mock.resume();
        if (c.meanwhile == 0) {
            EXPECT_TRUE(settles([&answers] { return !answers.empty(); }))
                << "the service's late answer was dropped";
            EXPECT_EQ(answers, std::vector<bool>{true});
            EXPECT_TRUE(caffeine->isOn());
            EXPECT_EQ(callsOf(mock, "UnInhibit"), 0);
        } else {
            EXPECT_TRUE(settles([&mock] { return callsOf(mock, "UnInhibit") == 1; }))
                << "an inhibition nobody wants is kept";
            EXPECT_FALSE(caffeine && caffeine->isOn());
        }
    }
}
