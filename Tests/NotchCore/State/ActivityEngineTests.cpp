/*
 * Drives an ActivityEngine bound to a NotchState and an Appearance, with a FakeScheduler whose
 * advance moves a ManualClock, so every timed dismissal fires at an exact second. The engine shows
 * the highest-priority activity offered and keeps one remembered entry per persistent kind as its
 * base activities. A temporary activity gets a scheduled dismissal, after which the best base
 * entry returns. Each change of the shown activity sets the state's activity width through the
 * closed style and is passed to the handler and the activityChanged signal.
 */
#include "FakeScheduler.h"
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/State/ActivityEngine.h"
#include "NotchCore/State/NotchState.h"
#include "NotchCore/Support/MemoryDefaultsStore.h"
#include "QtPrinters.h"
#include "StatePrinters.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace quillmere;
using quillmere::test::FakeScheduler;
using quillmere::test::ManualClock;
using Kind = NotchActivity::Kind;

namespace {

// A playing media activity: persistent, priority 10, width 96 in the rich style. The title lets
// two tracks compare unequal.
NotchActivity track(const QString& title = QStringLiteral("Song")) {
    NowPlayingInfo info;
    info.title = title;
    info.isPlaying = true;
    return NotchActivity::media(info);
}

// A notification: priority 90, shown for 4.5 s, width 220 in the rich style.
NotchActivity notice(const QString& id = QStringLiteral("n1")) {
    NotchNotification info;
    info.id = id;
    info.appName = QStringLiteral("Mail");
    return NotchActivity::notification(info);
}

// A running timer, which is persistent at priority 20, unlike the finished one below.
NotchActivity runningTimer() {
    return NotchActivity::timer({240, 300, TimerInfo::Stage::plain, true, false});
}

// A finished timer is temporary: priority 85, shown for 6 s.
NotchActivity finishedTimer() {
    return NotchActivity::timer({0, 300, TimerInfo::Stage::plain, false, true});
}

// A voice activity in its listening phase: priority 95, persistent.
NotchActivity listening() {
    return NotchActivity::voice(VoicePhase::listening(0.5f));
}

// A device activity: priority 80, shown for 5 s, and the only kind that sets an overlay height.
NotchActivity device() {
    return NotchActivity::device({"aa:bb", "Pods", true, 80, 75, 50, {}, {}});
}

// The members are built in declaration order: the scheduler needs the clock, the state needs the
// appearance, and the engine needs all three, so reordering them would break construction. The
// constructor records every activity the engine assigns, including nullopt, in handled.
class ActivityEngineTest : public ::testing::Test {
protected:
    ActivityEngineTest() {
        engine.setActivityHandler(
            [this](const std::optional<NotchActivity>& activity) { handled.push_back(activity); });
    }

    // Gives nullopt when nothing is shown, so tests can compare the kind alone without building an
    // equal payload.
    std::optional<Kind> shownKind() const {
        return engine.activity() ? std::optional(engine.activity()->kind()) : std::nullopt;
    }

    ManualClock clock;
    FakeScheduler scheduler{clock};
    MemoryDefaultsStore store;
    Appearance appearance{store};
    // A 1512 × 982 screen with a 190 × 32 notch centred at its top (661 + 95 = 756) and no
    // physical notch.
    NotchState state{{QRectF(0, 0, 1512, 982), QRectF(661, 0, 190, 32), false}, appearance};
    ActivityEngine engine{state, appearance, scheduler};
    std::vector<std::optional<NotchActivity>> handled;
};

} // namespace

// The notice (90) outranks the track (10) while the track stays in the base. At 4.4 s the notice
// is still shown, and at 4.5 s its dismissal fires, the track returns and the width drops from 220
// back to 96.
TEST_F(ActivityEngineTest, ANoticeOverTheTrackLastsItsDurationThenTheTrackReturns) {
    engine.present(track());
    EXPECT_EQ(engine.activity(), track());
    EXPECT_EQ(state.mode(), NotchMode::activity);
    EXPECT_EQ(state.activityWidth(), 96);
    EXPECT_FALSE(engine.hasPendingDismissal());

    engine.present(notice());
    EXPECT_EQ(engine.activity(), notice());
    EXPECT_EQ(state.activityWidth(), 220);
    scheduler.advance(4.4);
    EXPECT_EQ(engine.activity(), notice());
    scheduler.advance(0.1);
    EXPECT_EQ(engine.activity(), track());
    EXPECT_EQ(state.activityWidth(), 96);
    EXPECT_EQ(engine.baseActivities().size(), 1u);
}

// Voice (95) beats the notice (90). A temporary offer that loses is dropped completely: it is not
// remembered and no dismissal is scheduled, so it never appears.
TEST_F(ActivityEngineTest, ALessImportantNoticeOfAnotherKindIsLost) {
    engine.present(listening());
    engine.present(notice());
    EXPECT_EQ(engine.activity(), listening());
    EXPECT_EQ(engine.baseActivities().count(Kind::notification), 0u);
    EXPECT_FALSE(engine.hasPendingDismissal());
    scheduler.advance(10);
    EXPECT_EQ(engine.activity(), listening());
}

// A losing persistent offer is remembered under its kind. Ending the shown kind removes its entry
// and brings back the best remaining one.
TEST_F(ActivityEngineTest, AHiddenPersistentActivityIsRememberedAndReturnsWhenTheShownKindEnds) {
    engine.present(runningTimer());
    engine.present(track());
    EXPECT_EQ(engine.activity(), runningTimer());
    EXPECT_EQ(engine.baseActivities().count(Kind::media), 1u);
    engine.endActivity(Kind::timer);
    EXPECT_EQ(engine.activity(), track());
    EXPECT_EQ(engine.baseActivities().count(Kind::timer), 0u);
}

// Each losing offer still overwrites its kind's entry, so "Second" replaces "First" and is what
// shows once voice ends.
TEST_F(ActivityEngineTest, IgnoredOffersStillRefreshTheirKindsEntry) {
    engine.present(listening());
    engine.present(track(QStringLiteral("First")));
    engine.present(track(QStringLiteral("Second")));
    EXPECT_EQ(engine.activity(), listening());
    engine.endActivity(Kind::voice);
    EXPECT_EQ(engine.activity(), track(QStringLiteral("Second")));
}

// Each case runs once over a track and once alone, with dismissActivity clearing everything
// between runs. Advancing by duration − 0.01 and then 0.01 pins the dismissal to the exact
// boundary. With no track left, the notch closes and its width goes to 0.
TEST_F(ActivityEngineTest, ASameKindNoticeReplacesAndForgetsThePersistentEntry) {
    const struct {
        const char* name;
        NotchActivity persistent;
        NotchActivity temporary;
        double duration;
    } cases[] = {
        {"timer finishes", runningTimer(), finishedTimer(), 6.0},
        {"dictation fails", listening(),
         NotchActivity::voice(VoicePhase::failed(VoiceError::notRecognized)), 4.0},
    };
    for (const bool withTrack : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (withTrack ? " over a track" : " alone"));
            engine.dismissActivity();
            if (withTrack) {
                engine.present(track());
            }
            engine.present(c.persistent);
            engine.present(c.temporary);
            EXPECT_EQ(engine.activity(), c.temporary);
            EXPECT_EQ(engine.baseActivities().count(c.persistent.kind()), 0u);
            scheduler.advance(c.duration - 0.01);
            EXPECT_EQ(engine.activity(), c.temporary);
            scheduler.advance(0.01);
            if (withTrack) {
                EXPECT_EQ(engine.activity(), track());
            } else {
                EXPECT_EQ(engine.activity(), std::nullopt);
                EXPECT_EQ(state.mode(), NotchMode::closed);
                EXPECT_EQ(state.activityWidth(), 0);
            }
        }
    }
}

// Track and timer go into the base, and listening is shown. The failure replaces the voice entry
// and takes it with it when it ends at 4 s, so the best remaining entry is the timer.
TEST_F(ActivityEngineTest, TheBestRememberedActivityReturns) {
    engine.present(track());
    engine.present(runningTimer());
    engine.present(listening());
    engine.present(NotchActivity::voice(VoicePhase::failed(VoiceError::tooQuiet)));
    scheduler.advance(4);
    // The timer (20) beats the track (10); the voice entry went with the failure.
    EXPECT_EQ(engine.activity(), runningTimer());
}

// Ending a kind that is only remembered (media) or absent (charging) leaves the shown notice and
// its timer alone. Since media is gone, nothing returns at 4.5 s.
TEST_F(ActivityEngineTest, EndingAnotherKindLeavesTheShownNoticeAndItsDismissal) {
    engine.present(track());
    engine.present(notice());
    engine.endActivity(Kind::media);
    engine.endActivity(Kind::charging);
    EXPECT_EQ(engine.activity(), notice());
    EXPECT_TRUE(engine.hasPendingDismissal());
    scheduler.advance(4.5);
    EXPECT_EQ(engine.activity(), std::nullopt);
}

// The second notice gets its full 4.5 s from its own offer and not the 1.5 s the cancelled timer
// had left. pendingCount 0 shows that no stale task lingers.
TEST_F(ActivityEngineTest, EndingTheShownNoticeCancelsItsDismissal) {
    engine.present(notice(QStringLiteral("a")));
    scheduler.advance(3);
    engine.endActivity(Kind::notification);
    EXPECT_EQ(engine.activity(), std::nullopt);
    EXPECT_FALSE(engine.hasPendingDismissal());

    engine.present(notice(QStringLiteral("b")));
    scheduler.advance(4.4); // past the first notice's end
    EXPECT_EQ(engine.activity(), notice(QStringLiteral("b")));
    scheduler.advance(0.1);
    EXPECT_EQ(engine.activity(), std::nullopt);
    EXPECT_EQ(scheduler.pendingCount(), 0);
}

// While the panel is expanded the notice is held past 4.5 s, but its dismissal stays pending.
// Collapsing lets it go within a second, and the track returns.
TEST_F(ActivityEngineTest, ANoticeStaysWhileThePanelIsOpenAndGoesWithinASecondOfClosing) {
    engine.present(track());
    state.expand();
    engine.present(notice());
    EXPECT_EQ(state.mode(), NotchMode::expanded);
    scheduler.advance(10);
    EXPECT_EQ(engine.activity(), notice());
    EXPECT_TRUE(engine.hasPendingDismissal());
    state.collapse();
    EXPECT_EQ(state.mode(), NotchMode::activity);
    scheduler.advance(1);
    EXPECT_EQ(engine.activity(), track());
    EXPECT_EQ(scheduler.pendingCount(), 0);
}

// At 3 s the finished timer (85, 6 s) is within its time and beats the device (80). At 7 s it is
// past its time, so even a lower-priority offer takes over. The device then runs its own 5 s
// before the track returns.
TEST_F(ActivityEngineTest, ANoticeThePanelKeepsPastItsTimeGivesWayToAnyOffer) {
    engine.present(track());
    state.expand();
    engine.present(finishedTimer());
    scheduler.advance(3);
    engine.present(device());
    EXPECT_EQ(engine.activity(), finishedTimer()) << "within its time it still outranks";

    scheduler.advance(4);
    engine.present(device());
    EXPECT_EQ(engine.activity(), device());
    state.collapse();
    EXPECT_EQ(shownKind(), Kind::device) << "the device is announced in the collapsed notch";
    scheduler.advance(5);
    EXPECT_EQ(engine.activity(), track());

    // A new notice has its full time again.
    state.expand();
    engine.present(finishedTimer());
    scheduler.advance(7);
    state.collapse();
    // Offering it again after collapsing restarts its time, so it outranks the device once more.
    engine.present(finishedTimer());
    engine.present(device());
    EXPECT_EQ(engine.activity(), finishedTimer());
}

TEST_F(ActivityEngineTest, ADictationFailureOfferedOnTheOpenPanelHasItsWholeTimeAfterClosing) {
    const NotchActivity failure =
        NotchActivity::voice(VoicePhase::failed(VoiceError::modelMissing));
    // The loop does not reset the engine: each pass offers the track again and reopens the panel.
    // An open time of 10 s is past the failure's duration and 1 s is within it. Either way the
    // collapsed notch then shows the failure for its whole duration and not just the remainder.
    for (const double open : {10.0, 1.0}) {
        SCOPED_TRACE(open);
        engine.present(track());
        state.expand();
        engine.present(failure);
        scheduler.advance(open);
        EXPECT_EQ(engine.activity(), failure);
        state.collapse();
        scheduler.advance(failure.duration() - 0.1);
        EXPECT_EQ(engine.activity(), failure) << "the collapsed notch shows it its whole time";
        scheduler.advance(0.1);
        EXPECT_EQ(engine.activity(), track());
    }

    // Past its time on the open panel it still gives way to any offer.
    state.expand();
    engine.present(failure);
    scheduler.advance(failure.duration() + 1);
    engine.present(device());
    EXPECT_EQ(engine.activity(), device());
    state.collapse();
    scheduler.advance(5);
    EXPECT_EQ(engine.activity(), track());
}

// The equal notice offered at 3 s restarts its 4.5 s, so it ends at 7.5 s. The signal does not
// fire for it, but the handler is still called, giving 2 entries.
TEST_F(ActivityEngineTest, ReofferingAnEqualNoticeRestartsItWithoutNotifying) {
    QSignalSpy changes(&engine, &ActivityEngine::activityChanged);
    engine.present(notice());
    scheduler.advance(3);
    appearance.setClosedStyle(ClosedStyle::compact);
    engine.present(notice());
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(handled.size(), 2u);
    // The width is applied again, now by the compact style.
    EXPECT_EQ(state.activityWidth(), 128);
    scheduler.advance(4.4);
    EXPECT_EQ(engine.activity(), notice());
    scheduler.advance(0.1);
    EXPECT_EQ(engine.activity(), std::nullopt);
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(handled.back(), std::nullopt);
}

// Each widths row lines up with the activities list by index. The compact row matches the rich row
// × 0.58, rounded, for example 220 × 0.58 = 127.6 → 128 and 96 × 0.58 = 55.68 → 56.
TEST_F(ActivityEngineTest, WidthsByClosedStyle) {
    const std::vector<NotchActivity> activities{
        NotchActivity::charging({50, true, true, {}, {}}),
        NotchActivity::lowBattery({10, false, false, {}, {}}),
        device(),
        track(),
        notice(),
        NotchActivity::volume({0.4f, false, QStringLiteral("Speakers"), true}),
        NotchActivity::focus({true, QStringLiteral("Work"), QStringLiteral("moon.fill")}),
        runningTimer(),
        listening(),
    };
    const struct {
        ClosedStyle style;
        std::vector<double> widths;
    } cases[] = {
        {ClosedStyle::rich, {180, 190, 150, 96, 220, 150, 160, 150, 170}},
        {ClosedStyle::compact, {104, 110, 87, 56, 128, 87, 93, 87, 99}},
        {ClosedStyle::off, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        appearance.setClosedStyle(c.style);
        for (size_t i = 0; i < activities.size(); ++i) {
            // Clearing before each offer keeps an earlier, higher-priority activity from hiding
            // the new one.
            engine.dismissActivity();
            engine.present(activities[i]);
            EXPECT_EQ(state.activityWidth(), c.widths[i])
                << rawValue(c.style).toStdString() << " "
                << rawValue(activities[i].kind()).toStdString();
        }
    }
}

// A width of 0 keeps the state closed, yet the engine still holds the notice and dismisses it on
// time.
TEST_F(ActivityEngineTest, WithTheClosedStyleOffActivitiesAreStillTrackedAndDismissed) {
    appearance.setClosedStyle(ClosedStyle::off);
    engine.present(notice());
    EXPECT_EQ(engine.activity(), notice());
    EXPECT_EQ(state.mode(), NotchMode::closed);
    scheduler.advance(4.5);
    EXPECT_EQ(engine.activity(), std::nullopt);
}

// The track keeps its rich width 96 after the style changes. Only the next assignment uses the
// compact width.
TEST_F(ActivityEngineTest, AStyleChangeDoesNotResizeTheShownActivity) {
    engine.present(track());
    appearance.setClosedStyle(ClosedStyle::compact);
    EXPECT_EQ(state.activityWidth(), 96);
    engine.present(notice());
    EXPECT_EQ(state.activityWidth(), 128);
}

// The device's overlay height is its expanded height under the current appearance: 104 × 0.92 =
// 95.68 → 96. Any other shown activity clears it, and so does the device's own dismissal after 5
// s.
TEST_F(ActivityEngineTest, ADeviceSetsTheOverlayUntilSomethingElseIsShown) {
    appearance.setScale(PanelScale::compact);
    engine.present(device());
    EXPECT_EQ(state.overlayHeight(), 96.0); // round(104 × 0.92)
    engine.present(notice());
    EXPECT_EQ(state.overlayHeight(), std::nullopt);
    scheduler.advance(4.5);

    engine.present(device());
    EXPECT_EQ(state.overlayHeight(), 96.0);
    scheduler.advance(5);
    EXPECT_EQ(engine.activity(), std::nullopt);
    EXPECT_EQ(state.overlayHeight(), std::nullopt);
}

// dismissActivity clears the shown activity, the base and the pending dismissal together. Ending
// every kind afterwards changes nothing, and a later notice still times out normally.
TEST_F(ActivityEngineTest, DismissActivityLeavesNothingToComeBack) {
    engine.present(track());
    engine.present(runningTimer());
    engine.present(notice());
    engine.dismissActivity();
    EXPECT_EQ(engine.activity(), std::nullopt);
    EXPECT_TRUE(engine.baseActivities().empty());
    EXPECT_FALSE(engine.hasPendingDismissal());
    EXPECT_EQ(state.mode(), NotchMode::closed);

    for (Kind kind : NotchActivity::allKinds) {
        engine.endActivity(kind);
    }
    EXPECT_EQ(engine.activity(), std::nullopt);
    engine.present(notice());
    scheduler.advance(4.5);
    EXPECT_EQ(engine.activity(), std::nullopt);
}

// The handler gets one call per assignment in order, including nullopt when the last base entry
// ends.
TEST_F(ActivityEngineTest, TheHandlerSeesEveryAssignmentInOrder) {
    engine.present(track());
    engine.present(notice());
    scheduler.advance(4.5);
    engine.endActivity(Kind::media);
    const std::vector<std::optional<NotchActivity>> expected{track(), notice(), track(),
                                                             std::nullopt};
    EXPECT_EQ(handled, expected);
}

// Destroying the engine removes its scheduled task from the scheduler. The state keeps the
// notice's width, so its mode stays activity.
TEST(ActivityEngineLifetime, APendingDismissalDiesWithTheEngine) {
    ManualClock clock;
    FakeScheduler scheduler(clock);
    MemoryDefaultsStore store;
    Appearance appearance(store);
    NotchState state(NotchMetrics::reference(), appearance);
    auto engine = std::make_unique<ActivityEngine>(state, appearance, scheduler);
    engine->present(notice());
    EXPECT_EQ(scheduler.pendingCount(), 1);
    engine.reset();
    EXPECT_EQ(scheduler.pendingCount(), 0);
    scheduler.advance(10);
    EXPECT_EQ(state.mode(), NotchMode::activity); // nobody left to clear it
}
