// The control page of a machine without a battery, over its own system bus: python3-dbusmock's
// power daemon with no battery (or no power daemon at all) and its network daemon on Wi-Fi, a
// private sound server, the live controller. A battery added and removed while the page shows is
// followed. Waits have a generous waitLimit and no bound on how fast things happen.
#include "../Pages/StatusStripInk.h"

#include "DBusMock.h"
#include "ModelHarness.h"
#include "PrivateBus.h"
#include "PrivateSoundServer.h"
#include "PrivateSystemServices.h"
#include "QtPrinters.h"

#include "NotchCore/State/AppModel.h"
#include "NotchCore/State/NotchState.h"
#include "NotchCore/Support/Format.h"
#include "NotchCore/Support/QtScheduler.h"
#include "NotchCore/System/PulseAudioHardware.h"
#include "NotchUI/Pages/ControlPage.h"

#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// Milliseconds, as QTest::qWaitFor takes it: each wait gives up after 30 seconds.
constexpr int waitLimit = 30000;
const QString powerDaemonPath = QStringLiteral("/org/freedesktop/UPower");

class NoBatteryEndToEnd : public ::testing::Test {
protected:
    // Order matters: the bus and sound server must be up before any daemon or connection uses
    // them, and the Wi-Fi network is joined before any controller starts so openPage can wait for
    // its SSID. With motion off the page is drawn at rest, and an empty string from joinWiFi means
    // the join succeeded.
    void SetUp() override {
        ASSERT_TRUE(bus.isRunning()) << qPrintable(bus.error());
        ASSERT_TRUE(sound.isRunning()) << qPrintable(sound.error());
        Appearance::shared().setSpeed(MotionSpeed::off);
        networkManager = std::make_unique<DBusMock>(
            bus.address(), DBusMock::Template{QStringLiteral("networkmanager"),
                                              QStringLiteral("org.freedesktop.NetworkManager")});
        ASSERT_TRUE(networkManager->isRunning()) << qPrintable(networkManager->error());
        ASSERT_EQ(joinWiFi(*networkManager, QStringLiteral("Дача"), 80), QString());
        // A fresh UUID gives each test's connection its own name, which TearDown then disconnects.
        connection = QDBusConnection::connectToBus(bus.address(),
                                                   "desktop-" + QUuid::createUuid().toString());
        ASSERT_TRUE(connection.isConnected());
    }
    // The page goes first, then the controller is stopped before it is destroyed; the connection
    // it was given is dropped last.
    void TearDown() override {
        page.reset();
        if (controller) {
            controller->stop();
            controller.reset();
        }
        QDBusConnection::disconnectFromBus(connection.name());
    }

    // A desktop's power daemon: the mains adapter, no battery, not on battery.
    void startPowerDaemon() {
        // The JSON parameters start the daemon with OnBattery false; tests that never call this
        // have no power daemon on the bus at all.
        upower = std::make_unique<DBusMock>(
            bus.address(),
            DBusMock::Template{QStringLiteral("upower"), QStringLiteral("org.freedesktop.UPower"),
                               QStringLiteral(R"({"OnBattery": false})")});
        ASSERT_TRUE(upower->isRunning()) << qPrintable(upower->error());
        const QDBusMessage mains = upower->control(powerDaemonPath, QStringLiteral("AddAC"),
                                                   {QStringLiteral("ac"), QStringLiteral("Mains")});
        ASSERT_EQ(mains.type(), QDBusMessage::ReplyMessage) << qPrintable(mains.errorMessage());
    }
    // The controller and, once the network and the sound server have answered, the page.
    void openPage() {
        // The controller shares the test's connection and talks to the private sound server by
        // address. The page is only built once the model shows both the network's SSID and the
        // device name from the sound server, so it opens with both parts already known.
        controller = std::make_unique<LiveSystemController>(
            model,
            privateSystemServices(connection, std::make_shared<PulseAudioHardware>(sound.address()),
                                  QtScheduler::shared()));
        controller->start();
        ASSERT_TRUE(QTest::qWaitFor(
            [this] {
                return model.network().ssid == QStringLiteral("Дача") &&
                       model.volume().deviceName == QStringLiteral("One");
            },
            waitLimit));
        // The page is driven by the harness's scheduler, not by the QtScheduler the controller was
        // given.
        page = std::make_unique<ControlPage>(model, &harness.scheduler);
        page->resize(470, 230);
        // The notch is expanded to the control page before the page is shown.
        model.state().expand(NotchPage::control);
        page->show();
        ASSERT_TRUE(page->isOnScreen());
    }
    // The strip shows the network alone.
    void expectNoBatteryPart() {
        EXPECT_EQ(model.power(), std::nullopt);
        EXPECT_EQ(page->powerTint(), std::nullopt);
        EXPECT_EQ(page->powerSubtitle(), std::nullopt);
        // Zero ink in the battery part of the strip means nothing at all was drawn there.
        EXPECT_EQ(batteryPartInk(*page), 0) << "no symbol, percent or subtitle";
        EXPECT_FALSE(model.activity()) << "no charging or low-battery activity";
    }

    AppearanceReset reset;
    PrivateBus bus;
    // The second string of the single device is the name openPage waits for in the model.
    PrivateSoundServer sound{{{QStringLiteral("one"), QStringLiteral("One")}}};
    std::unique_ptr<DBusMock> upower;
    std::unique_ptr<DBusMock> networkManager;
    // A connection with no name until SetUp replaces it with one on the private bus.
    QDBusConnection connection{QString()};
    ModelHarness harness{700000000};
    AppModel& model = harness.model;
    std::unique_ptr<LiveSystemController> controller;
    std::unique_ptr<ControlPage> page;
};

} // namespace

// No startPowerDaemon call: the controller finds no power daemon at all.
TEST_F(NoBatteryEndToEnd, WithoutAPowerDaemonTheStripShowsTheNetworkAlone) {
    openPage();
    expectNoBatteryPart();
}

TEST_F(NoBatteryEndToEnd, ABatteryAddedAndRemovedWhileRunningComesAndGoes) {
    startPowerDaemon();
    openPage();
    expectNoBatteryPart();
    // Lets pending paints run before the snapshot is rendered.
    QCoreApplication::processEvents();
    EXPECT_TRUE(saveSnapshot(render(*page, QColor(18, 18, 20)),
                             QStringLiteral("control-page-desktop-live")));

    // The new battery is discharging at 64 percent with 5400 as its time to empty, which the
    // subtitle must show formatted by Format::duration; the reply's first argument is the new
    // device's path, used to remove it.
    const QDBusMessage added =
        upower->control(powerDaemonPath, QStringLiteral("AddDischargingBattery"),
                        {QStringLiteral("bat0"), QStringLiteral("Battery"), 64.0, qint64(5400)});
    ASSERT_EQ(added.type(), QDBusMessage::ReplyMessage) << qPrintable(added.errorMessage());
    // The page is only checked once the model has picked up the battery.
    ASSERT_TRUE(QTest::qWaitFor([this] { return model.power().has_value(); }, waitLimit));
    EXPECT_EQ(page->powerSubtitle(), QStringLiteral("Осталось %1").arg(Format::duration(5400)));
    EXPECT_GT(batteryPartInk(*page), 0);

    const QDBusMessage removed = upower->control(powerDaemonPath, QStringLiteral("RemoveDevice"),
                                                 {added.arguments().first().toString()});
    ASSERT_EQ(removed.type(), QDBusMessage::ReplyMessage) << qPrintable(removed.errorMessage());
    // Removing the only battery must bring the model back to having no power at all, not merely
    // hide the strip's battery part.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !model.power(); }, waitLimit));
    expectNoBatteryPart();
}
