// The real program's standby screen: over the test's own login manager, the locked standby
// screen comes with the session's lock hint and goes with it; under a real window manager, the
// standby screen opened from the menu ends on a key.
#include "NotchCore/Standby/StandbyPreferences.h"

#include "AppProcess.h"
#include "DBusMock.h"
#include "PrivateBus.h"
#include "Pump.h"
#include "StandbyWalkFixture.h"
#include "XDesktop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace quillmere;
using namespace quillmere::test;

namespace {

TEST(StandbyAppX11, LockedStandbyFollowsTheSessionsLockHint) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs an X display";
    XDesktop desktop;
    ASSERT_TRUE(desktop.isConnected());
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    DBusMock logind(bus.address(), DBusMock::Template{QStringLiteral("logind"),
                                                      QStringLiteral("org.freedesktop.login1")});
    ASSERT_TRUE(logind.isRunning()) << logind.error().toStdString();
    const QString session = QStringLiteral("/org/freedesktop/login1/session/t4");
    const QDBusMessage added =
        logind.control(QStringLiteral("/org/freedesktop/login1"), QStringLiteral("AddSession"),
                       {QStringLiteral("t4"), QStringLiteral("seat0"),
                        QVariant::fromValue(quint32(1000)), QStringLiteral("someone"), true});
    ASSERT_EQ(added.type(), QDBusMessage::ReplyMessage) << added.errorMessage().toStdString();

    AppProcess app(bus.address());
    app.setSetting(StandbySettings::Keys::lockScreen, true);
    // Only the lock may bring the standby screen up: the longest delay, counted from a move of
    // the pointer now, since a display without input for longer shows it at once.
    app.setSetting(StandbySettings::Keys::delay, StandbyPreferences::allowedDelays.back());
    desktop.moveTo(QPoint(desktop.screenSize().width() / 2, desktop.screenSize().height() / 2));
    app.setVariable(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), bus.address());
    app.setVariable(QStringLiteral("XDG_SESSION_ID"), QStringLiteral("t4"));
    ASSERT_TRUE(app.start()) << app.error().toStdString();

    const QSize screen = desktop.screenSize();
    const auto coversScreen = [&] {
        const auto windows = desktop.windowsOf(app.pid());
        return std::any_of(windows.begin(), windows.end(), [&](const XDesktop::Window& one) {
            return one.viewable && one.frame.size() == screen;
        });
    };
    // The program is up once its notch shows.
    ASSERT_TRUE(pumpUntil([&] { return !desktop.windowsOf(app.pid()).isEmpty(); }, 30000))
        << app.output().toStdString();
    pumpFor(500);
    EXPECT_FALSE(coversScreen());

    const auto setLocked = [&](bool locked) {
        const QDBusMessage reply =
            logind.call(session, QStringLiteral("org.freedesktop.login1.Session"),
                        QStringLiteral("SetLockedHint"), {locked});
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    };
    setLocked(true);
    EXPECT_TRUE(pumpUntil(coversScreen, 30000)) << app.output().toStdString();
    EXPECT_TRUE(app.output().contains("Экран ожидания: locked")) << app.output().toStdString();
    setLocked(false);
    EXPECT_TRUE(pumpUntil([&] { return !coversScreen(); }, 30000)) << app.output().toStdString();
}

// The program under openbox, which keeps the keyboard focus on a window of its own while none of
// the windows it manages is active.
using StandbyUnderWindowManagerAppX11 = StandbyWalkFixture;

TEST_F(StandbyUnderWindowManagerAppX11, TheStandbyFromTheMenuEndsOnAKey) {
    ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, startTimeout)) << app->output().toStdString();
    notchId = notchWindow()->id;
    const struct {
        const char* name;
        quint32 keysym;
    } keys[] = {{"Shift", 0xffe1}, {"a", 0x61}, {"Return", 0xff0d}};
    for (const auto& key : keys) {
        SCOPED_TRACE(key.name);
        desktop.moveTo(away());
        ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, menuTimeout));
        desktop.moveTo(notchCentre());
        pumpFor(300);
        ASSERT_NO_FATAL_FAILURE(chooseFromMenu(&AppMenuRows::standby));
        ASSERT_TRUE(pumpUntil([&] { return standby().has_value(); }, menuTimeout))
            << "no standby screen\n"
            << app->output().toStdString();
        // It has the keys, not the window manager's own window; then a key, while the pointer
        // stays where it is: only the key may end it.
        ASSERT_TRUE(pumpUntil([&] { return desktop.focusShielded(); }, menuTimeout))
            << "the standby screen does not take the keys";
        pumpFor(300);
        ASSERT_TRUE(standby().has_value());
        desktop.key(key.keysym);
        EXPECT_TRUE(pumpUntil([&] { return !standby().has_value(); }, menuTimeout))
            << "the key leaves the standby screen up\n"
            << app->output().toStdString();
        ASSERT_TRUE(app->isRunning()) << app->output().toStdString();
    }
    const QStringList unexpected = output.unexpected(app->output());
    EXPECT_TRUE(unexpected.isEmpty()) << unexpected.join(QLatin1Char('\n')).toStdString();
}

} // namespace
