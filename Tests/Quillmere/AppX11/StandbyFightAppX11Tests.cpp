// The real program's standby screen, opened from the menu under openbox, against other programs:
// one that takes the keyboard focus back as soon as the screen has it, a pop-up mapped over the
// screen under the pointer, a menu's grab, xkill on the screen's shield, and a real notification
// daemon's burst of bubbles. No key or click reaches any of them while the screen shows.
#include "../../NotchUI/StandbyX11/OtherProgramWindow.h"
#include "PrivateBus.h"
#include "StandbyWalkFixture.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

using namespace quillmere;
using namespace quillmere::test;

namespace {

using StandbyFightAppX11 = StandbyWalkFixture;

TEST_F(StandbyFightAppX11, NoKeyOrClickReachesAnotherProgramUnderTheScreen) {
    ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, startTimeout)) << app->output().toStdString();
    notchId = notchWindow()->id;

    // A program that takes the focus back each time the screen has taken it, 32 times: the screen
    // either keeps the keys or ends, and then the window it leaves the keys to is seen.
    ASSERT_NO_FATAL_FAILURE(openStandby());
    {
        OtherProgramWindow taker(QRect(desktop.screenSize().width() - 300, 100, 200, 100));
        ASSERT_TRUE(taker.isConnected());
        taker.map();
        for (int take = 0; take < 32 && standby().has_value(); ++take) {
            taker.takeFocus();
            ASSERT_TRUE(pumpUntil([&] { return desktop.focusShielded() || !standby().has_value(); },
                                  menuTimeout))
                << "the focus is not taken back the " << take + 1 << "th time\n"
                << app->output().toStdString();
        }
        if (standby().has_value()) {
            desktop.key(0x61); // "a"
            EXPECT_TRUE(pumpUntil([&] { return !standby().has_value(); }, menuTimeout))
                << app->output().toStdString();
            EXPECT_EQ(taker.keys(), 0) << "the key reached the window under the screen";
        } else {
            EXPECT_TRUE(pumpUntil(
                [&] { return app->output().contains("снова и снова забирает фокус клавиатуры"); },
                menuTimeout))
                << app->output().toStdString();
        }
    }
    pumpFor(500);

    // A pop-up mapped over the screen under the pointer, as a notification's bubble is: the click
    // that ends the screen is the screen's.
    ASSERT_NO_FATAL_FAILURE(openStandby());
    {
        OtherProgramWindow popup(QRect(0, 0, 200, 100));
        ASSERT_TRUE(popup.isConnected());
        popup.moveTo(popup.pointer() - QPoint(100, 50));
        popup.map();
        ASSERT_TRUE(
            pumpUntil([&] { return popup.covered() || !standby().has_value(); }, menuTimeout))
            << "the pop-up stays over the screen\n"
            << app->output().toStdString();
        ASSERT_TRUE(standby().has_value()) << app->output().toStdString();
        desktop.click();
        EXPECT_TRUE(pumpUntil([&] { return !standby().has_value(); }, menuTimeout))
            << app->output().toStdString();
        EXPECT_EQ(popup.clicks(), 0) << "the click reached the pop-up";
    }
    ASSERT_TRUE(app->isRunning()) << app->output().toStdString();
    const QStringList unexpected = output.unexpected(app->output());
    EXPECT_TRUE(unexpected.isEmpty()) << unexpected.join(QLatin1Char('\n')).toStdString();
}

// The shield's own X client killed on the screen (xkill, as a user may try on a black screen):
// that screen ends and says why. While the X server then takes no more clients the shield cannot
// connect again, and no screen shows, however often it is asked for; once the server has room,
// the next one keeps the keys from a window under it again. A
// menu's grab during which another window takes the focus ends with no event to the shield: the
// shield looks for itself, and the key then typed reaches no window under the screen.
TEST_F(StandbyFightAppX11, AKilledShieldOrAGrabsEndLetsNoKeyThrough) {
    ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, startTimeout)) << app->output().toStdString();
    notchId = notchWindow()->id;
    const int right = desktop.screenSize().width() - 300;

    ASSERT_NO_FATAL_FAILURE(openStandby());
    const xcb_window_t shield = desktop.focus();
    ASSERT_EQ(QProcess::execute(QStringLiteral("xkill"),
                                {QStringLiteral("-id"), QString::number(shield)}),
              0);
    EXPECT_TRUE(pumpUntil([&] { return !standby().has_value(); }, menuTimeout))
        << "the screen stays without its shield\n"
        << app->output().toStdString();
    EXPECT_TRUE(app->waitForOutput("его щит потерял соединение с X-сервером", menuTimeout))
        << app->output().toStdString();
    ASSERT_TRUE(app->isRunning()) << app->output().toStdString();
    pumpFor(500);

    {
        std::vector<xcb_connection_t*> filling;
        for (int tries = 0; tries < 4096; ++tries) {
            xcb_connection_t* one = xcb_connect(nullptr, nullptr);
            if (xcb_connection_has_error(one)) {
                xcb_disconnect(one);
                break;
            }
            filling.push_back(one);
        }
        for (int ask = 1; ask <= 2; ++ask) {
            SCOPED_TRACE(ask);
            desktop.moveTo(notchCentre());
            pumpFor(300);
            ASSERT_NO_FATAL_FAILURE(chooseFromMenu(&AppMenuRows::standby));
            EXPECT_TRUE(pumpUntil(
                [&] { return app->output().count("его щит не соединился с X-сервером") == ask; },
                menuTimeout))
                << app->output().toStdString();
            EXPECT_FALSE(pumpUntil([&] { return standby().has_value(); }, 1000))
                << "a standby screen shows without its shield";
        }
        for (xcb_connection_t* one : filling) {
            xcb_disconnect(one);
        }
    }
    pumpFor(500);

    {
        OtherProgramWindow field(QRect(right, 100, 200, 100));
        ASSERT_TRUE(field.isConnected());
        field.map();
        ASSERT_NO_FATAL_FAILURE(openStandby());
        field.takeFocus();
        ASSERT_TRUE(pumpUntil([&] { return desktop.focusShielded(); }, menuTimeout))
            << "the next screen does not take the focus back\n"
            << app->output().toStdString();
        desktop.key(0x61); // "a"
        EXPECT_TRUE(pumpUntil([&] { return !standby().has_value(); }, menuTimeout))
            << app->output().toStdString();
        EXPECT_EQ(field.keys(), 0) << "the key reached the window under the next screen";
    }
    pumpFor(500);

    {
        OtherProgramWindow menu(QRect(right, 300, 100, 100));
        OtherProgramWindow field(QRect(right, 100, 200, 100));
        ASSERT_TRUE(menu.isConnected() && field.isConnected());
        menu.map();
        field.map();
        ASSERT_NO_FATAL_FAILURE(openStandby());
        // The program's own menu, which opened the screen, may hold the keyboard a moment longer
        // on a busy machine.
        ASSERT_TRUE(pumpUntil([&] { return menu.grabKeyboard(); }, menuTimeout));
        pumpFor(200);
        field.takeFocus();
        pumpFor(200);
        menu.ungrabKeyboard();
        EXPECT_TRUE(pumpUntil([&] { return desktop.focusShielded(); }, menuTimeout))
            << "the focus stays with the window that took it during the grab\n"
            << app->output().toStdString();
        desktop.key(0x61); // "a"
        EXPECT_TRUE(pumpUntil([&] { return !standby().has_value(); }, menuTimeout))
            << app->output().toStdString();
        EXPECT_EQ(field.keys(), 0) << "the key reached the window that took the focus";
    }
    ASSERT_TRUE(app->isRunning()) << app->output().toStdString();
    // The X library writes the server's refusal of the shield's connection to the standard error.
    QStringList unexpected = output.unexpected(app->output());
    unexpected.removeAll(QStringLiteral("Maximum number of clients reached"));
    EXPECT_TRUE(unexpected.isEmpty()) << unexpected.join(QLatin1Char('\n')).toStdString();
}

// The desktop's notification daemon on a session bus of the test's own, started as D-Bus would
// start it (its service file names the program).
class NotificationDaemon {
public:
    NotificationDaemon() {
        QFile service(QStringLiteral(
            "/usr/share/dbus-1/services/org.xfce.xfce4-notifyd.Notifications.service"));
        if (!bus_.isRunning() || !service.open(QIODevice::ReadOnly)) {
            return;
        }
        const QRegularExpressionMatch exec =
            QRegularExpression(QStringLiteral("^Exec=(\\S+)"), QRegularExpression::MultilineOption)
                .match(QString::fromUtf8(service.readAll()));
        if (!exec.hasMatch()) {
            return;
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus_.address());
        daemon_.setProcessEnvironment(environment);
        daemon_.setProcessChannelMode(QProcess::MergedChannels);
        daemon_.start(exec.captured(1), {});
    }
    ~NotificationDaemon() {
        QDBusConnection::disconnectFromBus(QString::fromLatin1(connectionName));
        daemon_.kill();
        daemon_.waitForFinished();
    }
    NotificationDaemon(const NotificationDaemon&) = delete;
    NotificationDaemon& operator=(const NotificationDaemon&) = delete;

    // Whether it owns the notifications' name, waited for a while.
    bool waitUntilServing() {
        return daemon_.waitForStarted() &&
               pumpUntil(
                   [&] {
                       return connection().interface()->isServiceRegistered(
                           QString::fromLatin1(name));
                   },
                   20000);
    }
    qint64 pid() const { return daemon_.processId(); }
    QString output() { return QString::fromUtf8(daemon_.readAll()); }

    // Sends `count` notifications at once, as a chat program announcing what came while it was
    // away does; whether the daemon took all of them.
    bool notify(int count) {
        std::vector<QDBusPendingCall> calls;
        for (int one = 0; one < count; ++one) {
            QDBusMessage call = QDBusMessage::createMethodCall(
                QString::fromLatin1(name), QStringLiteral("/org/freedesktop/Notifications"),
                QString::fromLatin1(name), QStringLiteral("Notify"));
            call << QStringLiteral("chat") << 0u << QString()
                 << QStringLiteral("Сообщение %1").arg(one + 1) << QStringLiteral("Привет")
                 << QStringList() << QVariantMap() << 60000;
            calls.push_back(connection().asyncCall(call));
        }
        return pumpUntil([&] {
                   return std::all_of(calls.begin(), calls.end(),
                                      [](const QDBusPendingCall& one) { return one.isFinished(); });
               }) &&
               std::none_of(calls.begin(), calls.end(),
                            [](const QDBusPendingCall& one) { return one.isError(); });
    }

private:
    static constexpr const char* name = "org.freedesktop.Notifications";
    static constexpr const char* connectionName = "notification-daemon-test";

    QDBusConnection connection() {
        return QDBusConnection::connectToBus(bus_.address(), QString::fromLatin1(connectionName));
    }

    PrivateBus bus_;
    QProcess daemon_;
};

// Whether every window of `windows` lies under the keyboard's focus (the screen's shield) among
// the root's children.
bool underTheFocus(const std::vector<xcb_window_t>& windows) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    auto* focus = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    auto* tree =
        xcb_query_tree_reply(connection, xcb_query_tree(connection, screen->root), nullptr);
    bool under = focus && tree;
    if (under) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        const xcb_window_t* end = children + xcb_query_tree_children_length(tree);
        const xcb_window_t* shield = std::find(children, end, focus->focus);
        under = shield != end && std::none_of(shield, end, [&](xcb_window_t one) {
                    return std::find(windows.begin(), windows.end(), one) != windows.end();
                });
    }
    std::free(focus);
    std::free(tree);
    xcb_disconnect(connection);
    return under;
}

// A real notification daemon shows a dozen notifications sent within a moment while the screen
// shows: its bubbles, new windows of its one client, are put under the screen, which stays until
// the user's key ends it.
TEST_F(StandbyFightAppX11, ABurstOfNotificationsKeepsTheScreen) {
    ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, startTimeout)) << app->output().toStdString();
    notchId = notchWindow()->id;
    NotificationDaemon daemon;
    ASSERT_TRUE(daemon.waitUntilServing()) << daemon.output().toStdString();

    ASSERT_NO_FATAL_FAILURE(openStandby());
    constexpr int bubbles = 12;
    ASSERT_TRUE(daemon.notify(bubbles)) << daemon.output().toStdString();
    std::vector<xcb_window_t> shown;
    ASSERT_TRUE(pumpUntil(
        [&] {
            shown.clear();
            for (const XDesktop::Window& one : desktop.windowsOf(daemon.pid())) {
                if (one.viewable) {
                    shown.push_back(one.id);
                }
            }
            return shown.size() >= std::size_t(bubbles) || !standby().has_value();
        },
        menuTimeout))
        << "the daemon shows " << shown.size() << " bubbles\n"
        << daemon.output().toStdString();
    EXPECT_TRUE(
        pumpUntil([&] { return underTheFocus(shown) || !standby().has_value(); }, menuTimeout))
        << "a bubble stays over the screen";
    pumpFor(1000);
    EXPECT_TRUE(standby().has_value()) << "the bubbles ended the screen\n"
                                       << app->output().toStdString();
    EXPECT_FALSE(app->output().contains("снова и снова забирает")) << app->output().toStdString();
    desktop.key(0x61); // "a"
    EXPECT_TRUE(pumpUntil([&] { return !standby().has_value(); }, menuTimeout))
        << app->output().toStdString();
    ASSERT_TRUE(app->isRunning()) << app->output().toStdString();
    const QStringList unexpected = output.unexpected(app->output());
    EXPECT_TRUE(unexpected.isEmpty()) << unexpected.join(QLatin1Char('\n')).toStdString();
}

} // namespace
