/*
 * Tests LiveSystemController, which joins the power, audio, network and Bluetooth services to an
 * AppModel. Readings reach it through start, which wires up the fakes from FakeSystemServices, or
 * through direct apply calls. It copies each reading into the model and decides when to present an
 * activity: charging, low battery or a newly connected device. It also installs the model's
 * volume, mute and Wi-Fi handlers, and delays run on the harness's manual scheduler.
 */
#include "FakeSystemServices.h"
#include "ModelHarness.h"
#include "QtPrinters.h"

#include "NotchCore/System/LiveSystemController.h"

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

// Builds a reading with the second and third fields both set to pluggedIn and no time estimates,
// which is all the plug and band logic looks at.
PowerInfo battery(int percent, bool pluggedIn) {
    return PowerInfo{percent, pluggedIn, pluggedIn, std::nullopt, std::nullopt};
}

BluetoothDeviceInfo device(const char* id, std::optional<int> single = std::nullopt) {
    BluetoothDeviceInfo info;
    info.id = QString::fromLatin1(id);
    info.name = QStringLiteral("Device ") + info.id;
    info.isConnected = true;
    info.single = single;
    return info;
}

// Members are built in declaration order: model refers into harness, fakes runs on harness's
// scheduler, and the controller needs both. The controller is declared last, so it is destroyed
// first.
class SystemControllerTest : public ::testing::Test {
protected:
    std::optional<NotchActivity::Kind> shownKind() const {
        const auto& shown = model.activity();
        return shown ? std::optional(shown->kind()) : std::nullopt;
    }

    test::ModelHarness harness{0};
    AppModel& model = harness.model;
    test::FakeSystemServices fakes{harness.scheduler};
    std::unique_ptr<LiveSystemController> controller =
        std::make_unique<LiveSystemController>(model, fakes.make());
};

TEST_F(SystemControllerTest, StartFillsTheModelAndRoutesItsHandlers) {
    controller->start();
    EXPECT_EQ(model.power(), (PowerInfo{80, false, false, std::nullopt, 7200.0}));
    EXPECT_EQ(model.volume(), (VolumeInfo{0.4f, false, QStringLiteral("Built-in Speakers"), true}));
    EXPECT_EQ(model.network().ssid, QStringLiteral("Home"));
    ASSERT_EQ(model.devices().size(), 1);
    EXPECT_FALSE(model.activity()) << "what is there at start raises nothing";

    model.setVolume(0.9f);
    EXPECT_EQ(fakes.audio->writes.back().second, 0.9f);
    model.toggleMute();
    EXPECT_EQ(fakes.audio->muteWrites, std::vector<bool>{true});
    model.setWiFi(false);
    EXPECT_EQ(fakes.network->powerRequests, std::vector<bool>{false});
    EXPECT_FALSE(model.network().isWiFiPowered);

    controller->stop();
    EXPECT_EQ(fakes.power->stops, 1);
    EXPECT_FALSE(fakes.network->started);
    EXPECT_EQ(fakes.audio->listenerCount(), 0);
}

TEST_F(SystemControllerTest, HandlersDoNothingOnceTheControllerIsGone) {
    controller->start();
    controller->stop();
    // With the controller destroyed, the model's handlers must find nothing to call, so none of
    // the setters below may reach a fake.
    controller.reset();
    model.setVolume(0.2f);
    model.toggleMute();
    model.setWiFi(false);
    EXPECT_TRUE(fakes.network->powerRequests.empty());
    EXPECT_TRUE(fakes.audio->writes.empty());
    EXPECT_TRUE(fakes.audio->muteWrites.empty());
}

TEST_F(SystemControllerTest, LowBatteryIsPresentedOnEnteringEachBand) {
    controller->apply(battery(15, false)); // first reading: seeds band 20
    EXPECT_FALSE(model.activity());
    // 14 is still in band 20, which the first reading seeded, so nothing is presented.
    controller->apply(battery(14, false));
    EXPECT_FALSE(model.activity());
    controller->apply(battery(10, false));
    EXPECT_EQ(shownKind(), NotchActivity::Kind::lowBattery);
    EXPECT_EQ(model.activity()->powerInfo()->percent, 10);
    model.dismissActivity();
    controller->apply(battery(9, false));
    EXPECT_FALSE(model.activity()) << "band 10 already announced";
    controller->apply(battery(5, false));
    EXPECT_EQ(controller->lowThreshold(), 5);
    model.dismissActivity();
    // The band goes from 5 to 10. That counts as entering a band even though the battery rose.
    controller->apply(battery(6, false)); // up into band 10 again
    EXPECT_EQ(shownKind(), NotchActivity::Kind::lowBattery);
}

TEST_F(SystemControllerTest, PluggingInPresentsChargingAndUnpluggingEndsIt) {
    // A first reading that is already plugged in is not a plug event.
    controller->apply(battery(50, true));
    EXPECT_FALSE(model.activity());
    controller->apply(battery(50, false));
    EXPECT_FALSE(model.activity());
    controller->apply(battery(50, true));
    EXPECT_EQ(shownKind(), NotchActivity::Kind::charging);
    controller->apply(battery(51, true)); // new figures while charging shows
    EXPECT_EQ(model.activity()->powerInfo()->percent, 51);
    controller->apply(battery(8, false)); // plugging in had cleared the band
    EXPECT_EQ(shownKind(), NotchActivity::Kind::lowBattery);
    // Unplugging ended the charging activity, so it is gone from the base activities, not merely
    // covered.
    EXPECT_EQ(model.baseActivities().count(NotchActivity::Kind::charging), 0u);
}

TEST_F(SystemControllerTest, AMachineWithoutABatteryHasNoPowerRecordAndRaisesNothing) {
    // Clearing the fake's battery makes the source report no battery at all.
    fakes.power->battery.reset();
    controller->start();
    EXPECT_EQ(model.power(), std::nullopt) << "a desktop";
    EXPECT_FALSE(model.activity());

    // A battery that comes is a first reading, whatever it says.
    test::announce(*fakes.power, PowerSource::Battery{8, 1, false, 600, 0});
    EXPECT_EQ(model.power(), (PowerInfo{8, true, true, 600.0, std::nullopt}));
    EXPECT_FALSE(model.activity());
    // Unplugging at 8% stays in band 10, which the first reading seeded, and raises nothing.
    // Plugging in again is a real transition and presents charging.
    test::announce(*fakes.power, PowerSource::Battery{8, 2, true, 0, 0});
    test::announce(*fakes.power, PowerSource::Battery{8, 1, false, 600, 0});
    ASSERT_EQ(shownKind(), NotchActivity::Kind::charging);

    // Taken out while charging shows: its record and its activity go.
    test::announce(*fakes.power, std::nullopt);
    EXPECT_EQ(model.power(), std::nullopt);
    EXPECT_FALSE(model.activity());
    EXPECT_TRUE(model.baseActivities().empty());

    // Put back low: again a first reading, no plug and no band crossed.
    test::announce(*fakes.power, PowerSource::Battery{4, 2, true, 0, 0});
    EXPECT_EQ(model.power()->percent, 4);
    EXPECT_FALSE(model.activity());

    // A low-battery notice goes with the battery too.
    test::announce(*fakes.power, PowerSource::Battery{21, 2, true, 0, 0});
    // Going from 21, which is outside every band, to 20 enters band 20 and presents the
    // low-battery notice.
    test::announce(*fakes.power, PowerSource::Battery{20, 2, true, 0, 0});
    ASSERT_EQ(shownKind(), NotchActivity::Kind::lowBattery);
    test::announce(*fakes.power, std::nullopt);
    EXPECT_FALSE(model.activity());

    // A daemon that stops answering takes nothing away.
    test::announce(*fakes.power, PowerSource::Battery{60, 2, true, 0, 0});
    // With the source not answering, the empty announcement yields no report, so the model keeps
    // its last record.
    fakes.power->answers = false;
    test::announce(*fakes.power, std::nullopt);
    EXPECT_EQ(model.power()->percent, 60);
}

TEST_F(SystemControllerTest, ReadingsWhilePluggedInPresentNothingWhenAnotherActivityShows) {
    controller->apply(battery(50, false));
    controller->apply(battery(50, true));
    // The device activity is put in front and charging is ended, so the next plugged-in reading
    // finds no charging activity.
    model.present(NotchActivity::device(device("X")));
    model.endActivity(NotchActivity::Kind::charging);
    ASSERT_EQ(shownKind(), NotchActivity::Kind::device);
    // A plugged-in reading that is not a plug transition neither brings charging back nor adds it
    // beneath the device.
    controller->apply(battery(52, true));
    EXPECT_EQ(shownKind(), NotchActivity::Kind::device);
    EXPECT_EQ(model.baseActivities().count(NotchActivity::Kind::charging), 0u);
}

TEST_F(SystemControllerTest, OnlyTheFirstNewDeviceIsAnnounced) {
    // The first list only seeds the known devices. C and D are both new in the second list, and
    // only the first of them, C, is announced.
    controller->apply(QList{device("A"), device("B")});
    EXPECT_FALSE(model.activity());
    controller->apply(QList{device("A"), device("B"), device("C"), device("D")});
    ASSERT_EQ(shownKind(), NotchActivity::Kind::device);
    EXPECT_EQ(model.activity()->bluetoothDeviceInfo()->id, QStringLiteral("C"));
    model.dismissActivity();
    // Repeating the list finds no new id, and the model still holds all four devices.
    controller->apply(QList{device("A"), device("B"), device("C"), device("D")});
    EXPECT_FALSE(model.activity()) << "D counts as known";
    EXPECT_EQ(model.devices().size(), 4);
}

TEST_F(SystemControllerTest, ADeviceThatLeavesAndReturnsIsAnnouncedAgain) {
    controller->apply(QList{device("A")});
    // The empty list drops A from the known devices, so its return counts as new.
    controller->apply(QList<BluetoothDeviceInfo>{});
    controller->apply(QList{device("A")});
    ASSERT_EQ(shownKind(), NotchActivity::Kind::device);
    EXPECT_EQ(model.activity()->bluetoothDeviceInfo()->id, QStringLiteral("A"));
}

TEST_F(SystemControllerTest, TheShownDeviceFollowsItsLevelsAndEndsWhenItLeaves) {
    controller->apply(QList<BluetoothDeviceInfo>{});
    controller->apply(QList{device("A", 80)});
    int changes = 0;
    QObject::connect(&model, &AppModel::activityChanged, [&changes] { ++changes; });
    controller->apply(QList{device("A", 80)}); // identical: nothing
    EXPECT_EQ(changes, 0);
    controller->apply(QList{device("A", 70)});
    EXPECT_EQ(model.activity()->bluetoothDeviceInfo()->single, 70);
    controller->apply(QList<BluetoothDeviceInfo>{});
    EXPECT_FALSE(model.activity());
}

TEST_F(SystemControllerTest, AShownDeviceInNeitherListIsLeftAlone) {
    controller->apply(QList{device("A")});
    // Z is shown but absent from both the previous and the current list, so the controller neither
    // updates it nor ends it.
    model.present(NotchActivity::device(device("Z")));
    controller->apply(QList{device("A")});
    EXPECT_EQ(shownKind(), NotchActivity::Kind::device);
}

TEST_F(SystemControllerTest, AnOutputChangeReadsTheDevicesTwoSecondsLater) {
    controller->start();
    const int reads = fakes.bluetooth->reads;
    // A default-output change schedules a Bluetooth read two seconds later instead of reading at
    // once.
    fakes.audio->switchDefault(std::nullopt); // to no device: logged with a dash
    harness.scheduler.advance(1.9);
    EXPECT_EQ(fakes.bluetooth->reads, reads);
    harness.scheduler.advance(0.2);
    EXPECT_EQ(fakes.bluetooth->reads, reads + 1);
    // The volume is reread from the new default. With no device, that gives the 0.5 level, an
    // empty name and control still allowed.
    EXPECT_EQ(model.volume(), (VolumeInfo{0.5f, false, QString(), true}));
}

TEST_F(SystemControllerTest, ADeviceAnnouncedByTheDaemonIsReadSoonAfter) {
    controller->start();
    fakes.bluetooth->devices.append(device("NEW", 40));
    fakes.bluetooth->changed();
    harness.scheduler.advance(BluetoothService::announcementDelay);
    ASSERT_EQ(shownKind(), NotchActivity::Kind::device);
    EXPECT_EQ(model.activity()->bluetoothDeviceInfo()->id, QStringLiteral("NEW"));
}

// Each percentage maps to the lowest of the thresholds 20, 10 and 5 that is at or above it. For
// example, 11 gives 20, 6 gives 10 and 0 gives 5, while above 20 there is no band.
TEST(SystemControllerBands, LastThresholdAtOrAbove) {
    const std::pair<int, std::optional<int>> cases[] = {
        {21, std::nullopt}, {20, 20}, {11, 20}, {10, 10}, {6, 10}, {5, 5}, {0, 5}};
    for (const auto& [percent, band] : cases) {
        EXPECT_EQ(LiveSystemController::band(percent), band) << percent;
    }
}

} // namespace
