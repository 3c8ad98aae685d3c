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

#include <QProcess>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include <csignal>
#include <sys/prctl.h>
#include <xcb/xcb.h>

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

// The viewable top-level windows of process `pid` on each screen of the X server `display` names,
// by screen: their frames on that screen.
QList<QList<QRect>> windowsByScreen(const QByteArray& display, qint64 pid) {
    QList<QList<QRect>> found;
    xcb_connection_t* connection = xcb_connect(display.constData(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return found;
    }
    const char name[] = "_NET_WM_PID";
    auto* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, sizeof(name) - 1, name), nullptr);
    const xcb_atom_t pidAtom = atom ? atom->atom : XCB_NONE;
    std::free(atom);
    for (auto roots = xcb_setup_roots_iterator(xcb_get_setup(connection)); roots.rem;
         xcb_screen_next(&roots)) {
        QList<QRect> frames;
        auto* tree =
            xcb_query_tree_reply(connection, xcb_query_tree(connection, roots.data->root), nullptr);
        for (int i = 0; tree && i < xcb_query_tree_children_length(tree); ++i) {
            const xcb_window_t window = xcb_query_tree_children(tree)[i];
            auto* owner = xcb_get_property_reply(
                connection,
                xcb_get_property(connection, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
            const bool ours =
                owner && xcb_get_property_value_length(owner) == 4 &&
                *static_cast<const quint32*>(xcb_get_property_value(owner)) == quint32(pid);
            std::free(owner);
            auto* attributes = xcb_get_window_attributes_reply(
                connection, xcb_get_window_attributes(connection, window), nullptr);
            auto* geometry =
                xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
            if (ours && attributes && geometry && attributes->map_state == XCB_MAP_STATE_VIEWABLE) {
                frames.append(QRect(geometry->x, geometry->y, geometry->width, geometry->height));
            }
            std::free(attributes);
            std::free(geometry);
        }
        std::free(tree);
        found.append(frames);
    }
    xcb_disconnect(connection);
    return found;
}

// On a server of two classic X screens (each a desktop of its own), the standby screen shows one
// clock on each, covering that screen whole, rather than both on the program's screen.
TEST(StandbyAppX11, EachClassicScreenHasAClockOfItsOwn) {
    QProcess server;
    server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    server.start(QStringLiteral("Xvfb"),
                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                  QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-screen"),
                  QStringLiteral("1"), QStringLiteral("800x600x24"), QStringLiteral("-nolisten"),
                  QStringLiteral("tcp"), QStringLiteral("-noreset")});
    ASSERT_TRUE(server.waitForStarted(30000));
    QByteArray number;
    while (!number.contains('\n') && server.waitForReadyRead(30000)) {
        number += server.readAllStandardOutput();
    }
    ASSERT_FALSE(number.trimmed().isEmpty());
    const QByteArray display = ":" + number.trimmed();

    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    DBusMock logind(bus.address(), DBusMock::Template{QStringLiteral("logind"),
                                                      QStringLiteral("org.freedesktop.login1")});
    ASSERT_TRUE(logind.isRunning()) << logind.error().toStdString();
    const QDBusMessage added =
        logind.control(QStringLiteral("/org/freedesktop/login1"), QStringLiteral("AddSession"),
                       {QStringLiteral("t5"), QStringLiteral("seat0"),
                        QVariant::fromValue(quint32(1000)), QStringLiteral("someone"), true});
    ASSERT_EQ(added.type(), QDBusMessage::ReplyMessage) << added.errorMessage().toStdString();

    AppProcess app(bus.address());
    app.setSetting(StandbySettings::Keys::lockScreen, true);
    app.setSetting(StandbySettings::Keys::delay, StandbyPreferences::allowedDelays.back());
    app.setVariable(QStringLiteral("DISPLAY"), QString::fromLatin1(display + ".0"));
    app.setVariable(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), bus.address());
    app.setVariable(QStringLiteral("XDG_SESSION_ID"), QStringLiteral("t5"));
    ASSERT_TRUE(app.start()) << app.error().toStdString();
    ASSERT_TRUE(
        pumpUntil([&] { return !windowsByScreen(display, app.pid()).value(0).isEmpty(); }, 30000))
        << app.output().toStdString();
    pumpFor(500);

    const QDBusMessage locked = logind.call(QStringLiteral("/org/freedesktop/login1/session/t5"),
                                            QStringLiteral("org.freedesktop.login1.Session"),
                                            QStringLiteral("SetLockedHint"), {true});
    ASSERT_EQ(locked.type(), QDBusMessage::ReplyMessage) << locked.errorMessage().toStdString();
    const QList<QRect> sizes{QRect(0, 0, 1024, 768), QRect(0, 0, 800, 600)};
    const auto clocks = [&] {
        const QList<QList<QRect>> windows = windowsByScreen(display, app.pid());
        QList<int> count;
        for (qsizetype screen = 0; screen < windows.size(); ++screen) {
            count.append(int(windows[screen].count(sizes.value(screen))));
        }
        return count;
    };
    EXPECT_TRUE(pumpUntil(
        [&] {
            return clocks() == QList<int>{1, 1};
        },
        30000))
        << "clocks covering each screen: " << clocks().value(0) << ", " << clocks().value(1) << "\n"
        << app.output().toStdString();
    app.signal(SIGTERM);
    app.waitForExit(30000);
    server.terminate();
    server.waitForFinished(30000);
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
