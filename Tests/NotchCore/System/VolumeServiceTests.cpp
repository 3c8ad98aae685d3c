/*
 * Tests VolumeService against FakeAudioHardware. Start binds the default output device and reports
 * a VolumeInfo, later hardware changes are reported through onChange, and stop removes the
 * listeners. Writes go to the main volume control, or to the channels when it is missing. If a
 * write leaves the level unmoved, a check scheduled on the fake scheduler makes the service
 * read-only. Muting uses the device's mute when there is one, and otherwise a soft mute that
 * writes zero and remembers the level.
 */
#include "FakeAudioHardware.h"
#include "FakeScheduler.h"
#include "ManualClock.h"
#include "QtPrinters.h"

#include "NotchCore/System/VolumeService.h"

#include <gtest/gtest.h>

using namespace quillmere;
using quillmere::test::FakeAudioHardware;
using Control = AudioHardware::Control;

namespace {

class VolumeServiceTest : public ::testing::Test {
protected:
    // Device 7 is made default without a notification, so no report exists until start. Every
    // later report lands in reports.
    VolumeServiceTest() {
        hardware->addDevice(7, FakeAudioHardware::sink(QStringLiteral("Office Speakers")));
        hardware->setDefaultSilently(7);
        service.onChange = [this](const VolumeInfo& info) { reports.push_back(info); };
    }

    FakeAudioHardware::VolumeControl& main() {
        return hardware->device(7).controls.at(Control::virtualMain);
    }

    test::ManualClock clock{0};
    test::FakeScheduler scheduler{clock};
    std::shared_ptr<FakeAudioHardware> hardware = std::make_shared<FakeAudioHardware>();
    VolumeService service{hardware, scheduler};
    std::vector<VolumeInfo> reports;
};

TEST_F(VolumeServiceTest, StartBindsTheDefaultOutputAndReportsOnce) {
    service.start();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports.back(), (VolumeInfo{0.5f, false, QStringLiteral("Office Speakers"), true}));
    hardware->changeLevel(7, Control::virtualMain, 0.3f);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_FLOAT_EQ(reports.back().level, 0.3f);
    service.stop();
    EXPECT_EQ(hardware->listenerCount(), 0);
}

TEST_F(VolumeServiceTest, LevelsAreClampedBeforeTheyAreWritten) {
    service.start();
    // Out-of-range levels are clamped to 0..1, and NaN is written as 0.
    for (const auto& [asked, written] : {std::pair{1.4f, 1.0f}, {-0.2f, 0.0f}, {NAN, 0.0f}}) {
        service.setLevel(asked);
        ASSERT_FALSE(hardware->writes.empty());
        EXPECT_EQ(hardware->writes.back(), std::pair(Control::virtualMain, written)) << asked;
    }
}

TEST_F(VolumeServiceTest, AWriteTheDeviceIgnoresTurnsToReadOnlyAfterTheCheck) {
    // Each case starts from 0.5 with a control that keeps its level, then sets the level the
    // device reads back. Asking 0.8 and seeing 0.51 is a failed write, and seeing 0.78 is a
    // success. Asking 0.53 is only 0.03 away, too small a step to judge, so even an unmoved level
    // keeps control.
    const struct {
        float asked;
        float readBack;
        bool readOnly;
    } cases[] = {
        {0.80f, 0.51f, true},  // stayed where it was
        {0.80f, 0.78f, false}, // got there
        {0.53f, 0.50f, false}, // too small a step to tell
    };
    for (const auto& c : cases) {
        auto shared = std::make_shared<FakeAudioHardware>();
        shared->addDevice(1, FakeAudioHardware::sink(QStringLiteral("Dock"), 0.5f));
        shared->device(1).controls.at(Control::virtualMain).keepsLevel = true;
        shared->setDefaultSilently(1);
        VolumeService volume(shared, scheduler);
        std::vector<VolumeInfo> seen;
        volume.onChange = [&seen](const VolumeInfo& info) { seen.push_back(info); };
        volume.start();
        volume.setLevel(c.asked);
        shared->device(1).controls.at(Control::virtualMain).level = c.readBack;
        // At 0.2 s the check has not run yet; by the next advance, at 0.3 s, it has.
        scheduler.advance(0.2);
        EXPECT_FALSE(volume.ignoresWrites()) << "checked before 250 ms";
        scheduler.advance(0.1);
        EXPECT_EQ(volume.ignoresWrites(), c.readOnly) << c.asked << " " << c.readBack;
        if (c.readOnly) {
            EXPECT_FALSE(seen.back().canControl);
        }
    }
}

TEST_F(VolumeServiceTest, OnlyTheLatestWriteIsChecked) {
    main().keepsLevel = true;
    service.start();
    service.setLevel(0.8f); // would be found ignored
    // The second write, 0.1 s later, replaces the pending check. Only its too-small step is
    // judged, so the first write's failure is never seen.
    scheduler.advance(0.1);
    service.setLevel(0.53f); // cannot be told apart
    scheduler.advance(1);
    EXPECT_FALSE(service.ignoresWrites());
}

TEST_F(VolumeServiceTest, ARebindCancelsThePendingCheck) {
    main().keepsLevel = true;
    hardware->addDevice(8, FakeAudioHardware::sink(QStringLiteral("Headphones")));
    service.start();
    service.setLevel(0.8f);
    // Switching the default output before the check runs drops the check, so the write to device 7
    // is never judged.
    hardware->switchDefault(8);
    scheduler.advance(1);
    EXPECT_FALSE(service.ignoresWrites());
}

TEST_F(VolumeServiceTest, NoWriteAcceptedGivesUpControlAtOnce) {
    // A refused write needs no delayed check: the service goes read-only on the spot.
    main().acceptsWrites = false;
    service.start();
    service.setLevel(0.9f);
    EXPECT_TRUE(service.ignoresWrites());
    EXPECT_FALSE(reports.back().canControl);
    service.setLevel(0.2f); // still tried, and no second report
    EXPECT_EQ(reports.size(), 2u);
}

TEST_F(VolumeServiceTest, ChannelsStandInForAMissingMainVolume) {
    FakeAudioHardware::FakeDevice device;
    device.name = QStringLiteral("Old Card");
    device.controls[Control::channel1] = {0.2f, true, false};
    device.controls[Control::channel2] = {0.6f, true, true};
    hardware->addDevice(9, device);
    hardware->switchDefault(9);
    service.start();
    // The level read is the mean of the channels: (0.2 + 0.6) / 2 = 0.4.
    EXPECT_FLOAT_EQ(service.read().level, 0.4f);
    hardware->writes.clear();
    service.setLevel(0.7f);
    // Only the accepted channel write is recorded, and one accepting channel is enough to keep
    // control.
    EXPECT_EQ(hardware->writes, (std::vector<std::pair<Control, float>>{{Control::channel2, 0.7f}}))
        << "channel 1 refused, channel 2 took it";
    EXPECT_FALSE(service.ignoresWrites());
}

TEST_F(VolumeServiceTest, SoftMuteRemembersAndRestoresTheLevel) {
    hardware->device(7).mute.reset();
    const struct {
        float level;
        float restored;
    } cases[] = {{0.6f, 0.6f}, {0.0f, 0.25f}, {0.0005f, 0.25f}};
    // A remembered level of 0 or 0.0005 counts as silence, so unmuting restores 0.25 instead; 0.6
    // comes back as it was.
    for (const auto& c : cases) {
        main().level = c.level;
        service.start();
        reports.clear();
        service.setMuted(true);
        EXPECT_FLOAT_EQ(main().level, 0.0f);
        ASSERT_FALSE(reports.empty());
        EXPECT_TRUE(reports.back().isMuted);
        const auto count = reports.size();
        service.setMuted(true); // already muted: nothing
        EXPECT_EQ(reports.size(), count);
        EXPECT_FLOAT_EQ(main().level, 0.0f);
        service.setMuted(false);
        EXPECT_FLOAT_EQ(main().level, c.restored) << c.level;
        EXPECT_FALSE(reports.back().isMuted);
        service.stop();
    }
}

TEST_F(VolumeServiceTest, ALevelAboveSilenceEndsASoftMute) {
    hardware->device(7).mute.reset();
    service.start();
    service.setMuted(true);
    // 0.001 still counts as silent, so the soft mute holds. 0.3 is above silence and ends it.
    service.setLevel(0.001f);
    EXPECT_TRUE(service.softMute().isMuted());
    service.setLevel(0.3f);
    EXPECT_FALSE(service.softMute().isMuted());
    EXPECT_FALSE(reports.back().isMuted);
}

TEST_F(VolumeServiceTest, AReadOnlyDeviceDoesNotShowItsSoftMute) {
    hardware->device(7).mute.reset();
    main().keepsLevel = true;
    service.start();
    service.setMuted(true);
    EXPECT_TRUE(reports.back().isMuted);
    // Muting wrote 0 but the level stayed put, so after the check the service is read-only. Its
    // report then shows neither the soft mute nor control.
    scheduler.advance(0.3); // the level never moved from 0.5
    EXPECT_TRUE(service.ignoresWrites());
    EXPECT_FALSE(reports.back().isMuted);
    EXPECT_FALSE(reports.back().canControl);
}

TEST_F(VolumeServiceTest, HardwareMuteIsWrittenAndReportedByTheDevice) {
    service.start();
    service.setMuted(true);
    EXPECT_EQ(hardware->muteWrites, std::vector<bool>{true});
    EXPECT_TRUE(reports.back().isMuted);
    hardware->device(7).muteStatus = 3;
    service.setMuted(false); // refused: logged, state unchanged
    // The service reports the device's own mute state, so a refused unmute still reads as muted.
    EXPECT_TRUE(service.read().isMuted);
}

TEST_F(VolumeServiceTest, WithoutADefaultOutputNothingIsWritten) {
    hardware->setDefaultSilently(std::nullopt);
    service.start();
    EXPECT_EQ(reports.back(), (VolumeInfo{0.5f, false, QString(), true}));
    service.setLevel(0.9f);
    service.setMuted(true);
    EXPECT_TRUE(hardware->writes.empty());
    EXPECT_TRUE(hardware->muteWrites.empty());
}

TEST_F(VolumeServiceTest, ANewDefaultOutputClearsReadOnlyAndTheSoftMute) {
    hardware->device(7).mute.reset();
    main().acceptsWrites = false;
    hardware->addDevice(8, FakeAudioHardware::sink(QStringLiteral("Headphones"), 0.7f));
    service.start();
    service.setLevel(0.9f);
    ASSERT_TRUE(service.ignoresWrites());
    hardware->switchDefault(8);
    EXPECT_FALSE(service.ignoresWrites());
    EXPECT_EQ(reports.back(), (VolumeInfo{0.7f, false, QStringLiteral("Headphones"), true}));
    hardware->changeLevel(7, Control::virtualMain, 0.1f); // the old device no longer reports
    EXPECT_FLOAT_EQ(reports.back().level, 0.7f);
}

TEST(VolumeServiceRules, PureFunctions) {
    // When a hardware mute is known (first argument), it alone decides. Without one, the soft mute
    // shows unless the third argument is set, as in the read-only case above.
    EXPECT_TRUE(VolumeService::showsMuted(true, false, true));
    EXPECT_FALSE(VolumeService::showsMuted(false, true, false));
    EXPECT_TRUE(VolumeService::showsMuted(std::nullopt, true, false));
    EXPECT_FALSE(VolumeService::showsMuted(std::nullopt, true, true));
    // With nothing remembered, or a silent level such as 0.001, unmuting restores 0.25. An audible
    // level is remembered unchanged.
    EXPECT_FLOAT_EQ(VolumeService::levelToRestore(std::nullopt), 0.25f);
    EXPECT_FLOAT_EQ(VolumeService::levelToRestore(0.001f), 0.25f);
    EXPECT_FLOAT_EQ(VolumeService::levelToRemember(0.4f), 0.4f);
}

} // namespace

TEST_F(VolumeServiceTest, WhileTheServerIsGoneTheLastLevelIsShownAsUncontrollableAndNothingIsSet) {
    hardware->changeLevel(7, Control::virtualMain, 0.4f);
    service.start();
    // Once the server stops, the report keeps the last level, 0.4, but drops the name and control,
    // and the setters write nothing.
    hardware->stopServer();

    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), (VolumeInfo{0.4f, false, QString(), false}));
    service.setLevel(0.63f);
    service.setMuted(true);
    EXPECT_TRUE(hardware->writes.empty());
    EXPECT_TRUE(hardware->muteWrites.empty());
    EXPECT_FALSE(service.read().canControl);

    std::map<AudioHardware::DeviceID, FakeAudioHardware::FakeDevice> back;
    back[3] = FakeAudioHardware::sink(QStringLiteral("Office Speakers"), 0.7f);
    // The restarted server brings a new default device (id 3 at 0.7). The service binds it again,
    // and the next write reaches it.
    hardware->startServer(back, 3);
    EXPECT_EQ(reports.back(), (VolumeInfo{0.7f, false, QStringLiteral("Office Speakers"), true}));
    service.setLevel(0.63f);
    ASSERT_EQ(hardware->writes.size(), 1u);
    EXPECT_EQ(hardware->writes.back(), std::pair(Control::virtualMain, 0.63f));
}
