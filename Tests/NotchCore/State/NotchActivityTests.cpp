/*
 * Checks the fixed values each NotchActivity takes from its kind and payload: priority, display
 * duration, extra width and expanded height. It also checks the order and raw names of the kinds,
 * equality over kind and payload, and the typed payload accessors. A duration of 0 marks an
 * activity as persistent.
 */
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/State/NotchActivity.h"
#include "NotchCore/Support/MemoryDefaultsStore.h"
#include "QtPrinters.h"
#include "StatePrinters.h"

#include <gtest/gtest.h>

using namespace quillmere;
using Kind = NotchActivity::Kind;

namespace {

// The three timer payloads share a total of 300 and differ in their running and finished flags,
// with the finished one at 0 remaining.
TimerInfo runningTimerInfo() {
    return {120, 300, TimerInfo::Stage::plain, true, false};
}
TimerInfo pausedTimer() {
    return {120, 300, TimerInfo::Stage::plain, false, false};
}
TimerInfo finishedTimerInfo() {
    return {0, 300, TimerInfo::Stage::plain, false, true};
}

} // namespace

// Timer and voice values depend on the payload. A finished timer is temporary (85, 6 s), while
// running and paused ones are persistent at 20. Every voice phase has priority 95, but only a
// failure has a duration.
TEST(NotchActivity, FixedValuesPerKindAndPayload) {
    const struct {
        const char* name;
        NotchActivity activity;
        Kind kind;
        int priority;
        double duration;
        double extraWidth;
    } cases[] = {
        {"charging", NotchActivity::charging({80, true, true, {}, {}}), Kind::charging, 70, 3.5,
         180},
        {"low battery", NotchActivity::lowBattery({12, false, false, {}, {}}), Kind::lowBattery, 75,
         5.0, 190},
        {"device", NotchActivity::device({"aa", "Pods", true, 80, 70, {}, {}, {}}), Kind::device,
         80, 5.0, 150},
        {"media", NotchActivity::media(NowPlayingInfo{}), Kind::media, 10, 0, 96},
        {"notification", NotchActivity::notification(NotchNotification{}), Kind::notification, 90,
         4.5, 220},
        {"volume", NotchActivity::volume(VolumeInfo{}), Kind::volume, 60, 1.6, 150},
        {"focus", NotchActivity::focus(FocusInfo{}), Kind::focus, 50, 2.5, 160},
        {"finished timer", NotchActivity::timer(finishedTimerInfo()), Kind::timer, 85, 6.0, 150},
        {"running timer", NotchActivity::timer(runningTimerInfo()), Kind::timer, 20, 0, 150},
        {"paused timer", NotchActivity::timer(pausedTimer()), Kind::timer, 20, 0, 150},
        {"failed voice", NotchActivity::voice(VoicePhase::failed(VoiceError::tooQuiet)),
         Kind::voice, 95, 4.0, 170},
        {"listening", NotchActivity::voice(VoicePhase::listening(0.3f)), Kind::voice, 95, 0, 170},
        {"recognizing", NotchActivity::voice(VoicePhase::recognizing()), Kind::voice, 95, 0, 170},
        {"inserting", NotchActivity::voice(VoicePhase::inserting()), Kind::voice, 95, 0, 170},
        {"idle voice", NotchActivity::voice(VoicePhase::idle()), Kind::voice, 95, 0, 170},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.activity.kind(), c.kind);
        EXPECT_EQ(c.activity.priority(), c.priority);
        EXPECT_EQ(c.activity.duration(), c.duration);
        // Persistence is derived from the duration alone, so a kind given a duration stops being
        // remembered as a base entry.
        EXPECT_EQ(c.activity.isPersistent(), c.duration == 0);
        EXPECT_EQ(c.activity.extraWidth(), c.extraWidth);
    }
}

// Each kind's enum value must equal its index in allKinds, and its raw name is fixed. The ASSERT
// keeps the loop's indexing within both arrays.
TEST(NotchActivity, KindsKeepTheirOrderAndNames) {
    const char* names[] = {"charging", "lowBattery", "device", "media", "notification",
                           "volume",   "focus",      "timer",  "voice"};
    ASSERT_EQ(std::size(names), NotchActivity::allKinds.size());
    for (size_t i = 0; i < std::size(names); ++i) {
        EXPECT_EQ(static_cast<size_t>(NotchActivity::allKinds[i]), i);
        EXPECT_EQ(rawValue(NotchActivity::allKinds[i]), QString::fromUtf8(names[i]));
    }
}

// Two kinds with the same payload type are still unequal. A single differing field, such as
// capturedAt or the listening level, breaks equality.
TEST(NotchActivity, EqualityComparesKindAndEveryPayloadField) {
    const PowerInfo power{50, true, true, {}, {}};
    // Same record, different case.
    EXPECT_NE(NotchActivity::charging(power), NotchActivity::lowBattery(power));
    EXPECT_EQ(NotchActivity::charging(power), NotchActivity::charging(power));

    NowPlayingInfo track;
    track.title = QStringLiteral("Song");
    NowPlayingInfo later = track;
    later.capturedAt = 10;
    EXPECT_NE(NotchActivity::media(track), NotchActivity::media(later));

    EXPECT_NE(NotchActivity::voice(VoicePhase::listening(0.2f)),
              NotchActivity::voice(VoicePhase::listening(0.4f)));
    EXPECT_EQ(NotchActivity::voice(VoicePhase::listening(0.2f)),
              NotchActivity::voice(VoicePhase::listening(0.2f)));
}

// Each accessor returns a pointer only for its own kind and nullptr for any other.
TEST(NotchActivity, PayloadAccessorsAnswerOnlyTheirKind) {
    const auto activity = NotchActivity::lowBattery({9, false, false, {}, {}});
    ASSERT_NE(activity.powerInfo(), nullptr);
    EXPECT_EQ(activity.powerInfo()->percent, 9);
    EXPECT_EQ(activity.timerInfo(), nullptr);
    EXPECT_EQ(activity.nowPlayingInfo(), nullptr);
    const auto timer = NotchActivity::timer(runningTimerInfo());
    ASSERT_NE(timer.timerInfo(), nullptr);
    EXPECT_TRUE(timer.timerInfo()->isRunning);
    EXPECT_EQ(timer.powerInfo(), nullptr);
}

// The default appearance gives 104. Large scale (1.1) and roomy density (1.077) give 104 × 1.1 ×
// 1.077 = 123.2 → 123. Other kinds return nullopt under any appearance.
TEST(NotchActivity, OnlyADeviceHasAnExpandedHeightThatFollowsTheAppearance) {
    MemoryDefaultsStore store;
    Appearance appearance(store);
    const auto device = NotchActivity::device({"aa", "Mouse", true, {}, {}, {}, 60, {}});
    EXPECT_EQ(device.expandedHeight(appearance), 104.0);
    appearance.setScale(PanelScale::large);
    appearance.setDensity(Density::roomy);
    // round(104 × 1.1 × 1.077)
    EXPECT_EQ(device.expandedHeight(appearance), 123.0);
    for (const auto& other :
         {NotchActivity::media(NowPlayingInfo{}), NotchActivity::timer(finishedTimerInfo()),
          NotchActivity::notification(NotchNotification{})}) {
        EXPECT_EQ(other.expandedHeight(appearance), std::nullopt)
            << rawValue(other.kind()).toStdString();
    }
}
