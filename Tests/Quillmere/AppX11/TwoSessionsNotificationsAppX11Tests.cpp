// Two sessions of one user on one machine, each on a display and a session bus of its own, where
// file locks work. The program runs in one session at a time (a start in the other finds it in
// the runtime folder they share and refuses); here it runs in both, set up as only by hand, and
// both sessions' recorders write the one notification database, which lies in the runtime
// folder, through its own locks. Their notification servers answer as the same unique name and
// count their ids alike, as the first server of two fresh buses does. Each session's
// notifications page lists its own notifications and the other session's, read as a screen
// reader reads the page.
#include "NotchCore/State/NotchPage.h"

#include "AccessibleTree.h"
#include "AnotherSession.h"
#include "AppProcess.h"
#include "DBusMock.h"
#include "PrivateBus.h"
#include "PrivateDisplay.h"
#include "Pump.h"
#include "WalkWorld.h"
#include "XDesktop.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <optional>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// Generous: the machine may be busy with other tests.
constexpr int sessionsTimeout = 30000;

// A gdbus call on the bus at `address`; its output, or nothing when it failed.
std::optional<QString> sessionsCall(const QString& address, const QStringList& arguments) {
    QProcess gdbus;
    gdbus.start(QStringLiteral("gdbus"),
                QStringList{QStringLiteral("call"), QStringLiteral("--address"), address} +
                    arguments);
    if (!gdbus.waitForFinished(sessionsTimeout) || gdbus.exitCode() != 0) {
        return std::nullopt;
    }
    return QString::fromUtf8(gdbus.readAllStandardOutput()).trimmed();
}

// The unique name the notification server of the bus at `address` answers as: ":1.N".
QString notificationServerName(const QString& address) {
    const auto answer = sessionsCall(
        address, {QStringLiteral("--dest"), QStringLiteral("org.freedesktop.DBus"),
                  QStringLiteral("--object-path"), QStringLiteral("/org/freedesktop/DBus"),
                  QStringLiteral("--method"), QStringLiteral("org.freedesktop.DBus.GetNameOwner"),
                  QStringLiteral("org.freedesktop.Notifications")});
    // "(':1.5',)"
    return answer ? answer->section(QLatin1Char('\''), 1, 1) : QString();
}

int serialOf(const QString& uniqueName) {
    return uniqueName.section(QLatin1Char('.'), 1).toInt();
}

// Connects to the bus at `address` and leaves again until the next unique name it hands out is
// ":1.<next>" (a bus hands them out in turn, never one twice); false when it is past that.
bool takeNamesUntil(const QString& address, int next) {
    for (int i = 0; i < next; ++i) {
        const QString name = QStringLiteral("two-sessions-%1").arg(i);
        const QString unique = QDBusConnection::connectToBus(address, name).baseService();
        QDBusConnection::disconnectFromBus(name);
        if (unique.isEmpty() || serialOf(unique) + 1 >= next) {
            return !unique.isEmpty() && serialOf(unique) + 1 == next;
        }
    }
    return true; // a fresh bus hands out ":1.0" first
}

// Sends a notification of the application `appName` on the bus at `address`.
bool sessionsNotify(const QString& address, const QString& appName, const QString& title) {
    return sessionsCall(
               address,
               {QStringLiteral("--dest"), QStringLiteral("org.freedesktop.Notifications"),
                QStringLiteral("--object-path"), QStringLiteral("/org/freedesktop/Notifications"),
                QStringLiteral("--method"), QStringLiteral("org.freedesktop.Notifications.Notify"),
                appName, QStringLiteral("0"), QString(), title, QStringLiteral("Текст"),
                QStringLiteral("[]"), QStringLiteral("{}"), QStringLiteral("5000")})
        .has_value();
}

// Where the program's notch window draws on `desktop`, on screen.
std::optional<QRect> sessionsNotch(XDesktop& desktop, qint64 pid) {
    for (const XDesktop::Window& one : desktop.windowsOf(pid)) {
        if (one.viewable && one.frame.top() == 0 && one.frame.height() < 700) {
            const auto drawn = desktop.drawnExtents(one.id);
            if (drawn && !drawn->isEmpty()) {
                return drawn->translated(one.frame.topLeft());
            }
        }
    }
    return std::nullopt;
}

// Opens the panel under the pointer and chooses the notifications page by its number key
// (every module is on).
void openNotificationsPage(XDesktop& desktop, qint64 pid) {
    const QSize screen = desktop.screenSize();
    ASSERT_TRUE(pumpUntil(
        [&] {
            const auto drawn = sessionsNotch(desktop, pid);
            return drawn && drawn->height() <= 40;
        },
        sessionsTimeout))
        << "no collapsed notch";
    desktop.moveTo({screen.width() / 2, 16});
    ASSERT_TRUE(pumpUntil(
        [&] {
            const auto drawn = sessionsNotch(desktop, pid);
            return drawn && drawn->height() >= 100;
        },
        sessionsTimeout))
        << "hover opens the panel";
    desktop.moveTo(sessionsNotch(desktop, pid)->center());
    pumpFor(600);
    const auto& pages = OptionTraits<NotchPage>::cases;
    const int index =
        int(std::find(pages.begin(), pages.end(), NotchPage::notifications) - pages.begin());
    desktop.key(0x31 + index);
}

// The numbers the showing labels hold (the page's count among them), once `count` is one of
// them or the deadline passed.
QStringList numbersShown(AccessibleTree& tree, int count) {
    QStringList shown;
    pumpUntil(
        [&] {
            shown.clear();
            for (const AccessibleTree::Info& label : tree.find([](const AccessibleTree::Info& one) {
                     bool number = false;
                     one.name.toInt(&number);
                     return one.role == AccessibleTree::label && number;
                 })) {
                shown << label.name;
            }
            return shown.contains(QString::number(count));
        },
        sessionsTimeout);
    return shown;
}

} // namespace

TEST(TwoSessionsNotificationsAppX11, EachSessionsPageListsItsOwnNotificationsAndTheOthers) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs an X display";
    XDesktop firstDesktop;
    ASSERT_TRUE(firstDesktop.isConnected());
    WalkWorld world;
    ASSERT_TRUE(world.error().isEmpty()) << world.error().toStdString();
    const QString firstBus = world.sessionBus().address();
    const QString serverName = notificationServerName(firstBus);
    ASSERT_FALSE(serverName.isEmpty());
    AccessibilityLauncher firstReader(firstBus);
    ASSERT_TRUE(firstReader.isRunning()) << firstReader.error().toStdString();

    // The second session's bus: its notification server takes the first one's unique name.
    PrivateBus secondBus;
    ASSERT_TRUE(secondBus.isRunning()) << secondBus.error().toStdString();
    // The mock's own connection comes next, then its server's.
    ASSERT_TRUE(takeNamesUntil(secondBus.address(), serialOf(serverName) - 1));
    DBusMock secondServer(secondBus.address(),
                          DBusMock::Template{QStringLiteral("notification_daemon"),
                                             QStringLiteral("org.freedesktop.Notifications")});
    ASSERT_TRUE(secondServer.isRunning()) << secondServer.error().toStdString();
    ASSERT_EQ(notificationServerName(secondBus.address()), serverName);
    AccessibilityLauncher secondReader(secondBus.address());
    ASSERT_TRUE(secondReader.isRunning()) << secondReader.error().toStdString();

    // No shim: every lock is the system's own.
    AppProcess first(firstBus);
    world.furnish(first);
    first.setVariable(QLatin1String(AccessibilityLauncher::alwaysOn), QStringLiteral("1"));

    // The second session: its own runtime folder, so that the program's instance socket there is
    // its own (a start that finds an instance of another session at its socket refuses), and its
    // own data folder, which a running program holds against a second one. The program's folder
    // in the runtime folder, where the notification database lies, is the first session's: the
    // user's own link to it.
    const QString firstRuntime =
        first.environment().value(QStringLiteral("XDG_RUNTIME_DIR")) + QStringLiteral("/Quillmere");
    ASSERT_TRUE(QDir().mkpath(firstRuntime));
    ASSERT_TRUE(QFile::setPermissions(
        firstRuntime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    ShortSocketFolder runtime;
    ASSERT_TRUE(runtime.isValid());
    QTemporaryDir secondData;
    ASSERT_TRUE(secondData.isValid());
    PrivateDisplay secondScreen(QSize(1920, 1080));
    ASSERT_TRUE(secondScreen.isRunning());
    XDesktop secondDesktop;
    ASSERT_TRUE(secondDesktop.isConnected());
    AppProcess second(anotherSession(first, runtime));
    ASSERT_TRUE(QFile::link(firstRuntime, runtime.filePath(QStringLiteral("Quillmere"))));
    second.setVariable(QStringLiteral("XDG_DATA_HOME"), secondData.path());
    second.setVariable(QStringLiteral("DISPLAY"), qEnvironmentVariable("DISPLAY"));
    second.setVariable(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), secondBus.address());

    for (AppProcess* app : {&first, &second}) {
        ASSERT_TRUE(app->start()) << app->error().toStdString();
    }
    // Each lists all that arrives once its recorder records, though its reader may not have the
    // database open yet.
    for (AppProcess* app : {&first, &second}) {
        ASSERT_TRUE(app->waitForOutput("Запись уведомлений идёт", sessionsTimeout))
            << app->output().toStdString();
    }

    // Both recorders record: one per session bus, not one per user.
    for (AppProcess* app : {&first, &second}) {
        EXPECT_FALSE(app->output().contains("уже записывает другая программа записи"))
            << app->output().toStdString();
    }
    // The same application in both sessions, two notifications each: the servers give both
    // sessions' the same ids. The second session's come last, written by its recorder alone.
    const QString application = QStringLiteral("Почта");
    for (const char* title : {"Первый сеанс: один", "Первый сеанс: два"}) {
        ASSERT_TRUE(sessionsNotify(firstBus, application, QString::fromUtf8(title)));
    }
    for (const char* title : {"Второй сеанс: один", "Второй сеанс: два"}) {
        ASSERT_TRUE(sessionsNotify(secondBus.address(), application, QString::fromUtf8(title)));
    }

    struct Session {
        const char* name;
        AppProcess& app;
        XDesktop& desktop;
        QString bus;
    };
    for (const Session& session : {Session{"first", first, firstDesktop, firstBus},
                                   Session{"second", second, secondDesktop, secondBus.address()}}) {
        SCOPED_TRACE(session.name);
        openNotificationsPage(session.desktop, session.app.pid());
        AccessibleTree tree(session.bus, session.app.pid());
        const QStringList shown = numbersShown(tree, 4);
        EXPECT_TRUE(shown.contains(QStringLiteral("4")))
            << "its own two and the other session's two; shown: " << shown.join(' ').toStdString()
            << "\n"
            << tree.error().toStdString() << session.app.output().toStdString();
        EXPECT_TRUE(session.app.isRunning()) << session.app.output().toStdString();
    }

    for (AppProcess* app : {&second, &first}) {
        app->signal(SIGTERM);
        EXPECT_TRUE(app->waitForExit(sessionsTimeout)) << app->output().toStdString();
    }
}
