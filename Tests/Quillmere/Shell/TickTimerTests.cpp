/*
 * Checks that TickTimer chooses its interval from the panel state and any activity, and keeps its
 * phase when the interval is unchanged. Each firing must advance the model's tick, the running
 * timer and onTick until stop(). It drives ShellTest's fake clock and scheduler, so time moves
 * only through scheduler.advance.
 */
#include "QtPrinters.h"
#include "ShellFixture.h"

#include "NotchCore/State/NotchActivity.h"
#include "NotchCore/Tools/TimerService.h"
#include "Quillmere/TickTimer.h"

using namespace quillmere;

namespace {

class TickTimerTest : public test::ShellTest {
protected:
    TickTimer ticks{model, clock, scheduler};

    // Presents a running 60-second timer as the activity. The ASSERT inside this void helper ends
    // only the helper, not the test.
    void showActivity() {
        TimerInfo info;
        info.remaining = 60;
        info.total = 60;
        info.isRunning = true;
        model.present(NotchActivity::timer(info));
        ASSERT_TRUE(model.activity().has_value());
    }
};

TEST_F(TickTimerTest, IntervalFollowsThePanelAndTheActivity) {
    ticks.reschedule();
    EXPECT_EQ(ticks.currentInterval(), TickTimer::Tick::idle);
    // Each mode carries its own tolerance: idle 6, visible 0.1, with an activity 0.2.
    EXPECT_DOUBLE_EQ(scheduler.lastTolerance(), 6);

    state.expand();
    ticks.reschedule();
    EXPECT_EQ(ticks.currentInterval(), TickTimer::Tick::visible);
    EXPECT_DOUBLE_EQ(scheduler.lastTolerance(), 0.1);

    showActivity();
    ticks.reschedule();
    // An expanded panel outranks an activity.
    EXPECT_EQ(ticks.currentInterval(), TickTimer::Tick::visible) << "the open panel wins";

    state.collapse();
    ticks.reschedule();
    EXPECT_EQ(ticks.currentInterval(), TickTimer::Tick::withActivity);
    EXPECT_DOUBLE_EQ(scheduler.lastTolerance(), 0.2);

    model.dismissActivity();
    ticks.reschedule();
    EXPECT_EQ(ticks.currentInterval(), TickTimer::Tick::idle);
}

TEST_F(TickTimerTest, SameIntervalKeepsThePhase) {
    state.expand();
    ticks.reschedule();
    // Rescheduling in the same mode keeps the original deadline. The expected 0.2 left after 0.3
    // elapsed means the visible interval is 0.5.
    scheduler.advance(0.3);
    ticks.reschedule(); // a layout change that keeps the mode
    EXPECT_NEAR(scheduler.nextDueIn(), 0.2, 1e-9);
}

TEST_F(TickTimerTest, EachFiringMovesTheModelTheTimerAndTheDictation) {
    int dictationTicks = 0;
    ticks.onTick = [&] { ++dictationTicks; };
    model.timers().start(45);
    ticks.reschedule();
    const double step = ticks.currentInterval(); // the running timer shows as an activity
    EXPECT_EQ(step, TickTimer::Tick::withActivity);

    scheduler.advance(step);
    EXPECT_EQ(model.tick(), clock.now());
    EXPECT_EQ(dictationTicks, 1);
    ASSERT_TRUE(model.timers().info().has_value());
    // The fake clock moves by exactly step, so the remaining time falls from 45 by that same
    // amount.
    EXPECT_DOUBLE_EQ(model.timers().info()->remaining, 45 - step);

    ticks.stop();
    // After stop(), a full minute brings no further ticks.
    scheduler.advance(60);
    EXPECT_EQ(dictationTicks, 1);
    EXPECT_FALSE(ticks.isRunning());
}

} // namespace
