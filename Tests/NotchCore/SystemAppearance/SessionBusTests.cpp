// The program's session bus connection when the bus daemon goes away and comes back at the same
// address, and the portal reader on it: a private bus restarted under them, the pauses between
// attempts on a fake scheduler.
#include "DBusMock.h"
#include "FakePortal.h"
#include "FakeScheduler.h"
#include "ManualClock.h"
#include "NotchCore/Support/SessionBus.h"
#include "NotchCore/System/CaffeineControl.h"
#include "NotchCore/System/PortalSystemAppearance.h"
#include "Settles.h"

#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using namespace quillmere;
using namespace quillmere::test;

namespace {

const QString screenSaver = QStringLiteral("org.freedesktop.ScreenSaver");
const QString screenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");

// A screen saver on `address` that hands out inhibitions; none when it did not come up.
std::unique_ptr<DBusMock> startScreenSaver(const QString& address) {
    auto mock = std::make_unique<DBusMock>(
        address, DBusMock::Object{screenSaver, screenSaverPath, screenSaver});
    if (!mock->isRunning()) {
        return nullptr;
    }
    for (const auto& method :
         {QStringList{"Inhibit", "ss", "u", "ret = 7"}, QStringList{"UnInhibit", "u", "", ""}}) {
        const QDBusMessage added =
            mock->control(screenSaverPath, QStringLiteral("AddMethod"),
                          {screenSaver, method[0], method[1], method[2], method[3]});
        if (added.type() != QDBusMessage::ReplyMessage) {
            return nullptr;
        }
    }
    return mock;
}

int inhibitions(const DBusMock& mock) {
    int count = 0;
    for (const auto& call : mock.calls(screenSaverPath)) {
        count += call.method == QLatin1String("Inhibit") ? 1 : 0;
    }
    return count;
}

class SessionBusRestart : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
        previousPalette_ = QGuiApplication::palette();
        QPalette light = previousPalette_;
        light.setColor(QPalette::Window, QColor(0xef, 0xef, 0xef));
        QGuiApplication::setPalette(light);
    }
    void TearDown() override { QGuiApplication::setPalette(previousPalette_); }

    // Whether the connection reaches the bus daemon itself.
    static bool reachesBus(const SessionBus& session) {
        const QDBusConnection connection = session.connection();
        return connection.isConnected() && connection.interface() != nullptr &&
               connection.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));
    }

    PrivateBus bus;
    ManualClock clock;
    FakeScheduler scheduler{clock};

private:
    QPalette previousPalette_;
};

} // namespace

TEST_F(SessionBusRestart, ANewConnectionReachesTheBusThatCameBack) {
    SessionBus session(scheduler, bus.stableAddress());
    ASSERT_TRUE(reachesBus(session));
    // Nothing is polled while the bus is there.
    EXPECT_EQ(scheduler.pendingCount(), 0);
    QSignalSpy lost(&session, &SessionBus::disconnected);
    QSignalSpy back(&session, &SessionBus::connected);

    ASSERT_TRUE(bus.restart()) << bus.error().toStdString();
    ASSERT_TRUE(settles([&] { return lost.count() == 1; }));
    EXPECT_FALSE(session.isConnected());

    scheduler.advance(SessionBus::firstRetry - 0.1);
    EXPECT_EQ(back.count(), 0);
    scheduler.advance(0.1);
    ASSERT_EQ(back.count(), 1);
    EXPECT_TRUE(reachesBus(session));
    EXPECT_EQ(scheduler.pendingCount(), 0);

    // And again: each loss is followed.
    ASSERT_TRUE(bus.restart()) << bus.error().toStdString();
    ASSERT_TRUE(settles([&] { return lost.count() == 2; }));
    scheduler.advance(SessionBus::firstRetry);
    EXPECT_EQ(back.count(), 2);
    EXPECT_TRUE(reachesBus(session));
}

// While the bus stays away, each pause is twice the last.
TEST_F(SessionBusRestart, WhileTheBusIsAwayThePausesDouble) {
    SessionBus session(scheduler, bus.stableAddress());
    QSignalSpy lost(&session, &SessionBus::disconnected);
    QSignalSpy back(&session, &SessionBus::connected);
    bus.stop();
    ASSERT_TRUE(settles([&] { return lost.count() == 1; }));

    scheduler.advance(1); // first attempt: nobody there
    scheduler.advance(2); // second attempt, at 3 s
    EXPECT_EQ(back.count(), 0);
    ASSERT_TRUE(bus.restart()) << bus.error().toStdString();
    scheduler.advance(3.9); // the third is due at 7 s
    EXPECT_EQ(back.count(), 0);
    scheduler.advance(0.1);
    EXPECT_EQ(back.count(), 1);
    EXPECT_TRUE(reachesBus(session));
}

// The portal reader reads and follows the portal again on the bus that came back.
TEST_F(SessionBusRestart, ThePortalIsReadAndFollowedAgainOnTheBusThatCameBack) {
    auto portal = std::make_unique<FakePortal>(bus.address(), QVariant::fromValue(1u));
    ASSERT_TRUE(portal->isRegistered());
    SessionBus session(scheduler, bus.stableAddress());
    PortalSystemAppearance appearance(session);
    ASSERT_TRUE(settles([&] { return !appearance.isReading(); }));
    ASSERT_TRUE(appearance.isDark());
    QSignalSpy lost(&session, &SessionBus::disconnected);
    QSignalSpy changed(&appearance, &SystemAppearance::isDarkChanged);

    portal.reset();
    ASSERT_TRUE(bus.restart()) << bus.error().toStdString();
    ASSERT_TRUE(settles([&] { return lost.count() == 1; }));
    // The desktop's look has not changed while the bus was away.
    EXPECT_TRUE(appearance.isDark());

    portal = std::make_unique<FakePortal>(bus.address(), QVariant::fromValue(2u));
    ASSERT_TRUE(portal->isRegistered());
    scheduler.advance(SessionBus::firstRetry);
    ASSERT_TRUE(settles([&] { return !appearance.isReading(); }));
    EXPECT_FALSE(appearance.isDark());
    EXPECT_EQ(appearance.source(), PortalSystemAppearance::Source::portal);
    EXPECT_EQ(changed.count(), 1);

    portal->sendChange(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                       QVariant::fromValue(1u));
    ASSERT_TRUE(settles([&] { return appearance.isDark(); }));
    EXPECT_EQ(changed.count(), 2);
}

// The session's inhibitions go with its bus: keep-awake asks the new screen saver again, and
// shows itself off where none answers.
TEST_F(SessionBusRestart, KeepAwakeInhibitsAgainOnTheBusThatCameBack) {
    for (const bool saverReturns : {true, false}) {
        SCOPED_TRACE(saverReturns ? "a screen saver on the new bus" : "none on the new bus");
        std::unique_ptr<DBusMock> saver = startScreenSaver(bus.address());
        ASSERT_TRUE(saver);
        SessionBus session(scheduler, bus.stableAddress());
        CaffeineControl caffeine(session);
        std::optional<bool> granted;
        caffeine.set(true, [&granted](bool holds) { granted = holds; });
        ASSERT_TRUE(settles([&] { return granted.has_value(); }));
        ASSERT_TRUE(*granted);
        QSignalSpy lost(&session, &SessionBus::disconnected);

        saver.reset();
        ASSERT_TRUE(bus.restart()) << bus.error().toStdString();
        ASSERT_TRUE(settles([&] { return lost.count() == 1; }));
        if (saverReturns) {
            saver = startScreenSaver(bus.address());
            ASSERT_TRUE(saver);
        }
        scheduler.advance(SessionBus::firstRetry);
        ASSERT_TRUE(session.isConnected());
        // The new bus is asked without waiting: the answer comes through the event loop.
        EXPECT_TRUE(settles([&] { return !caffeine.isAsking(); }));
        EXPECT_EQ(caffeine.isOn(), saverReturns);
        if (saverReturns) {
            EXPECT_EQ(inhibitions(*saver), 1);
        }
    }
}
