// The real program on a laptop's desktop (the walk's world, a discharging battery at 64 %): the
// power daemon is stopped while the control page is open, and started again. The page drops the
// battery when the daemon goes and shows it again when it is back.
#include "NotchCore/State/NotchPage.h"

#include "AppProcess.h"
#include "ExpectedOutput.h"
#include "PageDots.h"
#include "Pump.h"
#include "WalkFixture.h"
#include "WalkWorld.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// Generous: the machine may be busy with other tests.
constexpr int powerWalkTimeout = 20000;

class PowerDaemonAppX11 : public WalkFixture {
protected:
    // The open panel's picture once it has held still for 600 ms.
    QImage steadyPanel() { return stillNotchImage(600, powerWalkTimeout); }
    // The program is alive and has printed nothing unexpected since the last look.
    void expectQuiet(const char* when) {
        ASSERT_TRUE(app->isRunning()) << when << ": the program ended\n"
                                      << app->output().toStdString();
        const QStringList unexpected = output.unexpected(app->output());
        EXPECT_TRUE(unexpected.isEmpty()) << when << ": unexpected output:\n"
                                          << unexpected.join(QLatin1Char('\n')).toStdString();
    }
};

} // namespace

TEST_F(PowerDaemonAppX11, TheBatteryGoesWithThePowerDaemonAndComesBackWithIt) {
    ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, startTimeout)) << "no collapsed notch\n"
                                                                     << app->output().toStdString();
    notchId = notchWindow()->id;
    ASSERT_NO_FATAL_FAILURE(openUnderPointer(powerWalkTimeout));
    const int control = pageIndex(NotchPage::control);
    desktop.key(0x31 + control);
    ASSERT_TRUE(pumpUntil([&] { return markedPage(notchImage()) == control; }, powerWalkTimeout));
    const QImage withBattery = steadyPanel();
    keepPicture(withBattery, QStringLiteral("power-daemon-1-battery"));
    expectQuiet("with the battery");

    world.stopPowerDaemon();
    ASSERT_TRUE(pumpUntil([&] { return app->output().contains("Служба питания ушла с шины"); },
                          powerWalkTimeout))
        << app->output().toStdString();
    ASSERT_TRUE(pumpUntil([&] { return notchImage() != withBattery; }, powerWalkTimeout))
        << "the battery stays on the page after its daemon ended";
    const QImage without = steadyPanel();
    keepPicture(without, QStringLiteral("power-daemon-2-gone"));
    EXPECT_NE(without, withBattery);
    expectQuiet("with the daemon gone");

    ASSERT_TRUE(world.startPowerDaemon()) << world.error().toStdString();
    ASSERT_TRUE(pumpUntil([&] { return app->output().contains("Служба питания на шине"); },
                          powerWalkTimeout))
        << app->output().toStdString();
    EXPECT_TRUE(pumpUntil([&] { return notchImage() == withBattery; }, powerWalkTimeout))
        << "the page does not show the battery as it was";
    keepPicture(steadyPanel(), QStringLiteral("power-daemon-3-back"));
    expectQuiet("with the daemon back");
}
