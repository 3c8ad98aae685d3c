// The real program on a laptop's desktop (the walk's world: a discharging battery at 64 %, Wi-Fi
// at 72 %) whose system daemons hang: what a daemon reports changes, and the daemon stops as the
// program asks it about the change. The panel goes on answering the user and shows what it knew;
// once the daemon goes on, the change shows without another word from it.
#include "NotchCore/State/NotchPage.h"

#include "AppProcess.h"
#include "DBusMock.h"
#include "ExpectedOutput.h"
#include "PageDots.h"
#include "Pump.h"
#include "WalkFixture.h"
#include "WalkWorld.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QImage>

#include <gtest/gtest.h>

#include <functional>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// Generous: the machine may be busy with other tests.
constexpr int hangWalkTimeout = 30000;

class DaemonHangAppX11 : public WalkFixture {
protected:
    // The open panel's picture once it has held still for 600 ms.
    QImage stillPanel() { return stillNotchImage(600, hangWalkTimeout); }
    bool showsPage(int page) { return markedPage(notchImage()) == page; }

    // Opens the control page, makes `daemon` hang on its next call (`hang`, which gives the
    // reason it could not), makes the change (`change`) and walks through the hang; pictures
    // are kept under `name`.
    void walkThroughHang(DBusMock& daemon, const std::function<QString()>& hang,
                         const std::function<void()>& change, const QString& name) {
        ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, startTimeout))
            << "no collapsed notch\n"
            << app->output().toStdString();
        notchId = notchWindow()->id;
        ASSERT_NO_FATAL_FAILURE(openUnderPointer(hangWalkTimeout));
        const int control = pageIndex(NotchPage::control);
        const int other = control == 0 ? 1 : 0;
        desktop.key(0x31 + control);
        ASSERT_TRUE(pumpUntil([&] { return showsPage(control); }, hangWalkTimeout));
        const QImage before = stillPanel();
        keepPicture(before, name + QStringLiteral("-1-before"));

        ASSERT_EQ(hang(), QString());
        ASSERT_NO_FATAL_FAILURE(change());
        ASSERT_TRUE(pumpUntil([&] { return daemon.isStopped(); }, hangWalkTimeout))
            << "the program never asked the daemon again";

        // The daemon stays stopped while the user turns the page and back.
        desktop.key(0x31 + other);
        EXPECT_TRUE(pumpUntil([&] { return showsPage(other); }, hangWalkTimeout));
        desktop.key(0x31 + control);
        EXPECT_TRUE(pumpUntil([&] { return showsPage(control); }, hangWalkTimeout));
        const QImage during = stillPanel();
        keepPicture(during, name + QStringLiteral("-2-hung"));
        EXPECT_EQ(during, before) << "what was known stays while the daemon hangs";
        ASSERT_TRUE(daemon.isStopped());

        daemon.resume();
        EXPECT_TRUE(pumpUntil([&] { return notchImage() != before; }, hangWalkTimeout))
            << "the daemon's answer never showed\n"
            << app->output().toStdString();
        keepPicture(stillPanel(), name + QStringLiteral("-3-answered"));

        ASSERT_TRUE(app->isRunning()) << app->output().toStdString();
        const QStringList unexpected = output.unexpected(app->output());
        EXPECT_TRUE(unexpected.isEmpty()) << unexpected.join(QLatin1Char('\n')).toStdString();
    }
};

// The battery drops to 30 %; the daemon stops as it is asked for its devices.
TEST_F(DaemonHangAppX11, ThePanelAnswersWhileThePowerDaemonHangsAndShowsItsLateAnswer) {
    DBusMock& daemon = world.powerDaemon();
    const QString manager = QStringLiteral("/org/freedesktop/UPower");
    const QString managerInterface = QStringLiteral("org.freedesktop.UPower");
    const QDBusMessage listed =
        daemon.call(manager, managerInterface, QStringLiteral("EnumerateDevices"));
    ASSERT_EQ(listed.type(), QDBusMessage::ReplyMessage) << listed.errorMessage().toStdString();
    const QList<QDBusObjectPath> devices =
        qdbus_cast<QList<QDBusObjectPath>>(listed.arguments().constFirst());
    ASSERT_EQ(devices.size(), 1);
    const QString battery = devices[0].path();
    walkThroughHang(
        daemon,
        [&] {
            return daemon.hangOnFirstCall(
                manager, managerInterface, QStringLiteral("EnumerateDevices"), QString(),
                QStringLiteral("ao"),
                QStringLiteral("ret = [dbus.ObjectPath('%1')]\n").arg(battery));
        },
        [&] {
            const QDBusMessage set =
                daemon.setProperty(battery, QStringLiteral("org.freedesktop.UPower.Device"),
                                   QStringLiteral("Percentage"), 30.0);
            ASSERT_EQ(set.type(), QDBusMessage::ReplyMessage) << set.errorMessage().toStdString();
        },
        QStringLiteral("power-hang"));
}

// The Wi-Fi signal drops to 20 %; the daemon stops as it is asked for the manager's properties,
// the first step of every reading.
TEST_F(DaemonHangAppX11, ThePanelAnswersWhileTheNetworkDaemonHangsAndShowsItsLateAnswer) {
    DBusMock& daemon = world.networkDaemon();
    const QString accessPoint = QString::fromLatin1(WalkWorld::accessPointPath);
    const QString pointInterface = QStringLiteral("org.freedesktop.NetworkManager.AccessPoint");
    ASSERT_EQ(daemon.property(accessPoint, pointInterface, QStringLiteral("Strength")).toUInt(),
              72u);
    walkThroughHang(
        daemon,
        [&] {
            return daemon.hangOnFirstCall(
                QStringLiteral("/org/freedesktop/NetworkManager"),
                QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"),
                QStringLiteral("s"), QStringLiteral("a{sv}"),
                QStringLiteral("ret = dbus.Dictionary(self.props[args[0]], signature='sv')\n"));
        },
        [&] {
            const QDBusMessage set =
                daemon.setProperty(accessPoint, pointInterface, QStringLiteral("Strength"),
                                   QVariant::fromValue(uchar(20)));
            ASSERT_EQ(set.type(), QDBusMessage::ReplyMessage) << set.errorMessage().toStdString();
        },
        QStringLiteral("network-hang"));
}

} // namespace
