/*
 * Checks TimerChime, which plays the preferred notification sound when a timer ends. A plain timer
 * plays once and then repeats twice, while work and rest ends play once, and none plays nothing.
 * Repeats stop when the timer is stopped or the count runs out, and a new ring restarts the count.
 * A null preference getter falls back to glass.
 */
#include "QtPrinters.h"
#include "ShellFixture.h"

#include "NotchCore/Tools/TimerService.h"
#include "Quillmere/TimerChime.h"

using namespace quillmere;

namespace {

class TimerChimeTest : public test::ShellTest {
protected:
    NotificationSound sound = NotificationSound::pop;
    // The getter reads sound on each call, so a test can change sound after the chime is built.
    TimerChime chime{model.timers(), scheduler, sounds.player, [this] { return sound; }};

    // A plain timer that has just run out, as the timer service leaves it.
    void finishPlainTimer() {
        // Five seconds on the fake scheduler finish a 5-second timer before the chime is asked to
        // ring.
        model.timers().start(5);
        scheduler.advance(5);
        ASSERT_TRUE(model.timers().info() && model.timers().info()->isFinished);
    }
};

TEST_F(TimerChimeTest, PlainTimerRingsThreeTimesThenStops) {
    finishPlainTimer();
    chime.ring(TimerInfo::Stage::plain);
    EXPECT_EQ(sounds.played.size(), 1);
    // Repeats follow at most 1.4 seconds apart. After the third play, another 1.4 seconds adds
    // nothing, so three plays is the limit.
    scheduler.advance(1.4);
    EXPECT_EQ(sounds.played.size(), 2);
    scheduler.advance(1.4);
    EXPECT_EQ(sounds.played.size(), 3);
    scheduler.advance(1.4);
    EXPECT_EQ(sounds.played.size(), 3);
    EXPECT_FALSE(chime.isRepeating());
    EXPECT_EQ(sounds.played.first(), *systemName(NotificationSound::pop));
}

TEST_F(TimerChimeTest, ResetTimerStopsTheRepeats) {
    finishPlainTimer();
    chime.ring(TimerInfo::Stage::plain);
    // Stopping the timer cancels the pending repeats, leaving only the first play.
    model.timers().stop();
    scheduler.advance(5);
    EXPECT_EQ(sounds.played.size(), 1);
    EXPECT_FALSE(chime.isRepeating());
}

TEST_F(TimerChimeTest, StageEndsRingOnce) {
    for (auto stage : {TimerInfo::Stage::work, TimerInfo::Stage::rest}) {
        sounds.played.clear();
        finishPlainTimer();
        chime.ring(stage);
        scheduler.advance(5);
        EXPECT_EQ(sounds.played.size(), 1) << TimerInfo::rawValue(stage).toStdString();
    }
}

TEST_F(TimerChimeTest, SoundNoneSilencesEverything) {
    sound = NotificationSound::none;
    finishPlainTimer();
    chime.ring(TimerInfo::Stage::plain);
    scheduler.advance(5);
    EXPECT_TRUE(sounds.played.isEmpty());
    EXPECT_FALSE(chime.isRepeating());
}

TEST_F(TimerChimeTest, NewEndRestartsTheCount) {
    finishPlainTimer();
    chime.ring(TimerInfo::Stage::plain);
    scheduler.advance(1.4);
    // Traced: one play at the first ring and one at 1.4 seconds, then this ring plays a third and
    // arms two more repeats, five in all.
    chime.ring(TimerInfo::Stage::plain); // 2 played so far, count back to two repeats
    scheduler.advance(10);
    EXPECT_EQ(sounds.played.size(), 5);
    EXPECT_FALSE(chime.isRepeating());
}

TEST_F(TimerChimeTest, NoPreferenceStoreRingsGlass) {
    // With nullptr instead of a preference getter, the chime plays glass.
    TimerChime fallback{model.timers(), scheduler, sounds.player, nullptr};
    fallback.ring(TimerInfo::Stage::work);
    EXPECT_EQ(sounds.played, QStringList{*systemName(NotificationSound::glass)});
}

} // namespace
