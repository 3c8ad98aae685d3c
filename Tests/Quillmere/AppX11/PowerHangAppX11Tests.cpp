// The real program on a laptop's desktop (the walk's world, a discharging battery at 64 %) whose
// power daemon hangs: the battery drops to 30 % and the daemon stops as the program asks it for
// its devices. The panel goes on answering the user and shows the battery as it was; once the
// daemon goes on, the new level shows without another word from it.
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

using namespace quillmere;
using namespace quillmere::test;

namespace {

// Generous: the machine may be busy with other tests.
constexpr int hangWalkTimeout = 30000;

class PowerHangAppX11 : public WalkFixture {
protected:
    // The open panel's picture once it has held still for 600 ms.
    QImage stillPanel() {
        QImage last;
        pumpUntil(
            [&] {
                const QImage now = notchImage();
                pumpFor(600);
                last = notchImage();
                return !now.isNull() && now == last;
            },
            hangWalkTimeout);
        return last;
    }
    bool showsPage(int page) { return markedPage(notchImage()) == page; }
};

TEST_F(PowerHangAppX11, ThePanelAnswersWhileThePowerDaemonHangsAndShowsItsLateAnswer) {
    ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, startTimeout)) << "no collapsed notch\n"
                                                                     << app->output().toStdString();
    notchId = notchWindow()->id;
    desktop.moveTo(notchCentre());
    ASSERT_TRUE(pumpUntil([&] { return isOpen(); }, hangWalkTimeout));
    desktop.moveTo(notchOnScreen()->center());
    pumpFor(500);
    const int control = pageIndex(NotchPage::control);
    const int other = control == 0 ? 1 : 0;
    desktop.key(0x31 + control);
    ASSERT_TRUE(pumpUntil([&] { return showsPage(control); }, hangWalkTimeout));
    const QImage before = stillPanel();
    keepPicture(before, QStringLiteral("power-hang-1-battery"));

    DBusMock& daemon = world.powerDaemon();
    const QDBusMessage listed =
        daemon.call(QStringLiteral("/org/freedesktop/UPower"),
                    QStringLiteral("org.freedesktop.UPower"), QStringLiteral("EnumerateDevices"));
    ASSERT_EQ(listed.type(), QDBusMessage::ReplyMessage) << listed.errorMessage().toStdString();
    const QList<QDBusObjectPath> devices =
        qdbus_cast<QList<QDBusObjectPath>>(listed.arguments().constFirst());
    ASSERT_EQ(devices.size(), 1);
    ASSERT_EQ(daemon.hangOnFirstCall(
                  QStringLiteral("/org/freedesktop/UPower"),
                  QStringLiteral("org.freedesktop.UPower"), QStringLiteral("EnumerateDevices"),
                  QString(), QStringLiteral("ao"),
                  QStringLiteral("ret = [dbus.ObjectPath('%1')]\n").arg(devices[0].path())),
              QString());
    const QDBusMessage set =
        daemon.setProperty(devices[0].path(), QStringLiteral("org.freedesktop.UPower.Device"),
                           QStringLiteral("Percentage"), 30.0);
    ASSERT_EQ(set.type(), QDBusMessage::ReplyMessage) << set.errorMessage().toStdString();
    ASSERT_TRUE(pumpUntil([&] { return daemon.isStopped(); }, hangWalkTimeout))
        << "the program never asked the daemon again";

    // The daemon stays stopped while the user turns the page and back.
    desktop.key(0x31 + other);
    EXPECT_TRUE(pumpUntil([&] { return showsPage(other); }, hangWalkTimeout));
    desktop.key(0x31 + control);
    EXPECT_TRUE(pumpUntil([&] { return showsPage(control); }, hangWalkTimeout));
    const QImage during = stillPanel();
    keepPicture(during, QStringLiteral("power-hang-2-hung"));
    EXPECT_EQ(during, before) << "the battery as it was stays while the daemon hangs";
    ASSERT_TRUE(daemon.isStopped());

    daemon.resume();
    EXPECT_TRUE(pumpUntil([&] { return notchImage() != before; }, hangWalkTimeout))
        << "the daemon's answer never showed\n"
        << app->output().toStdString();
    keepPicture(stillPanel(), QStringLiteral("power-hang-3-answered"));

    ASSERT_TRUE(app->isRunning()) << app->output().toStdString();
    const QStringList unexpected = output.unexpected(app->output());
    EXPECT_TRUE(unexpected.isEmpty()) << unexpected.join(QLatin1Char('\n')).toStdString();
}

} // namespace
