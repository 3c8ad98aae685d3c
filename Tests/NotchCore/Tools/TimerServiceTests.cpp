/*
 * Tests TimerService with a ManualClock and a FakeScheduler, where scheduler.advance moves time on
 * and fires any alarms that fall due, while timers.tick stands in for an application tick. The
 * fixture records every onChange value and every onFinish stage, and its finish handler also
 * checks that the finished value was published before the callback ran. The tests cover rejected
 * lengths, pause and resume, adding and removing time, finishing by alarm or by tick, the work and
 * rest cycle with its one-second gap, callbacks that start a timer, wall-clock jumps and the
 * service's lifetime.
 */
#include "FakeScheduler.h"
#include "NotchCore/Tools/TimerService.h"
#include "QtPrinters.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace quillmere;
using quillmere::test::FakeScheduler;
using quillmere::test::ManualClock;
using Stage = TimerInfo::Stage;

namespace quillmere {
// Lets gtest print TimerInfo in failure messages; placing it in the same namespace as TimerInfo
// lets argument-dependent lookup find it.
void PrintTo(const TimerInfo& info, std::ostream* out) {
    *out << "{" << info.remaining << " of " << info.total << ", "
         << TimerInfo::rawValue(info.stage).toStdString() << (info.isRunning ? ", running" : "")
         << (info.isFinished ? ", finished" : "") << "}";
}
} // namespace quillmere

namespace {

// Field order as TimerInfo's aggregate: remaining, total, stage, isRunning, isFinished.
TimerInfo running(double remaining, double total, Stage stage = Stage::plain) {
    return {remaining, total, stage, true, false};
}
TimerInfo paused(double remaining, double total, Stage stage = Stage::plain) {
    return {remaining, total, stage, false, false};
}
// A finished timer has nothing left and is no longer running, but keeps its total.
TimerInfo finished(double total, Stage stage = Stage::plain) {
    return {0, total, stage, false, true};
}

class TimerServiceTest : public ::testing::Test {
protected:
    TimerServiceTest() {
        timers.onChange = [this](const std::optional<TimerInfo>& info) { changes.push_back(info); };
        timers.onFinish = [this](Stage stage) {
            ASSERT_FALSE(changes.empty());
            // Requires onChange to have delivered a finished value before onFinish is called.
            EXPECT_TRUE(changes.back() && changes.back()->isFinished); // finished value first
            finishes.push_back(stage);
        };
    }

    // Moves time on and delivers one application tick at the end.
    void tickAfter(double seconds) {
        scheduler.advance(seconds);
        timers.tick();
    }

    // Declaration order matters: the scheduler takes the clock, and the service takes both.
    ManualClock clock{700'000'000};
    FakeScheduler scheduler{clock};
    TimerService timers{clock, scheduler};
    std::vector<std::optional<TimerInfo>> changes;
    std::vector<Stage> finishes;
};

} // namespace

TEST_F(TimerServiceTest, StartIgnoresLengthsThatAreNotPositive) {
    // Zero, negative, NaN and infinite lengths leave no timer at all.
    for (double length : {0.0, -5.0, double(NAN), double(INFINITY)}) {
        timers.start(length);
        EXPECT_EQ(timers.info(), std::nullopt) << length;
    }
    timers.start(300);
    scheduler.advance(10);
    // Invalid starts over a running timer neither replace nor reset it: after 10 s it still shows
    // 290 of 300.
    for (double length : {0.0, -5.0, double(NAN)}) {
        timers.start(length);
    }
    timers.tick();
    EXPECT_EQ(timers.info(), running(290, 300));
}

TEST_F(TimerServiceTest, CountsDownFromTheEndDate) {
    timers.start(300);
    EXPECT_EQ(timers.info(), running(300, 300));
    EXPECT_TRUE(timers.isRunning());
    tickAfter(60);
    EXPECT_EQ(timers.info(), running(240, 300));
    // Progress is the elapsed share, 60/300 = 0.2, and 240 s left are shown as "4:00".
    EXPECT_DOUBLE_EQ(timers.info()->progress(), 0.2);
    EXPECT_EQ(timers.info()->clock(), QStringLiteral("4:00"));
    // Skipped ticks lose nothing: the next one reads the end date.
    tickAfter(120);
    EXPECT_EQ(timers.info(), running(120, 300));
}

TEST_F(TimerServiceTest, PauseAndResume) {
    timers.start(300);
    scheduler.advance(60);
    timers.pause();
    EXPECT_EQ(timers.info(), paused(240, 300));
    const auto published = changes.size();
    // Pausing twice publishes nothing the second time.
    timers.pause(); // already paused
    EXPECT_EQ(changes.size(), published);

    // Ten minutes of pause, with ticks, change nothing.
    QSignalSpy spy(&timers, &TimerService::infoChanged);
    // Twenty ticks of 30 s, ten minutes in all, while paused must neither emit infoChanged nor
    // call onChange.
    for (int i = 0; i < 20; ++i) {
        tickAfter(30);
    }
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(changes.size(), published);
    EXPECT_EQ(timers.info(), paused(240, 300));

    timers.resume();
    EXPECT_EQ(timers.info(), running(240, 300));
    // Only the first resume publishes, so the change count grows by exactly one.
    timers.resume(); // not paused
    EXPECT_EQ(changes.size(), published + 1);
    // The remaining 240 s run on from the resume; the scheduler's alarm finishes the timer without
    // any tick.
    scheduler.advance(240);
    EXPECT_EQ(timers.info(), finished(300));
    EXPECT_EQ(finishes, std::vector<Stage>{Stage::plain});
}

// Each case has 240 s left of 300. Adding 60 gives 300 of 360 and removing 60 gives 180 of 240,
// running or paused alike; removing all that is left or more finishes it, keeping the old total of
// 300.
TEST_F(TimerServiceTest, AddsAndRemovesTime) {
    const struct {
        bool pause;
        double change;
        std::optional<TimerInfo> expected;
    } cases[] = {
        // 4 minutes left of a 5-minute timer.
        {false, 60, running(300, 360)}, {false, -60, running(180, 240)},
        {true, 60, paused(300, 360)},   {true, -60, paused(180, 240)},
        {false, -240, finished(300)},   {true, -1000, finished(300)},
    };
    for (const auto& c : cases) {
        ManualClock clock2(0);
        FakeScheduler scheduler2(clock2);
        TimerService timer(clock2, scheduler2);
        int ends = 0;
        timer.onFinish = [&](Stage) { ++ends; };
        timer.start(300);
        scheduler2.advance(60);
        if (c.pause) {
            timer.pause();
        }
        timer.add(c.change);
        EXPECT_EQ(timer.info(), c.expected) << c.change << (c.pause ? " paused" : "");
        // Every case has an expected value, so the dereference is always valid.
        EXPECT_EQ(ends, c.expected->isFinished ? 1 : 0);
        // Only a running timer that is still going has a rescheduled alarm to check; advancing by
        // exactly what is left must finish it.
        if (!c.pause && !c.expected->isFinished) {
            // The alarm moved with the end.
            scheduler2.advance(c.expected->remaining);
            EXPECT_EQ(ends, 1) << c.change;
        }
    }
}

TEST_F(TimerServiceTest, FinishedTimerRestartsOrTakesNewTime) {
    // With no timer, add does nothing and publishes no timer.
    timers.add(60); // no timer
    EXPECT_EQ(timers.info(), std::nullopt);

    timers.start(300);
    scheduler.advance(300);
    ASSERT_EQ(timers.info(), finished(300));
    // Removing time from a finished timer leaves it finished and unchanged.
    timers.add(-60);
    EXPECT_EQ(timers.info(), finished(300));
    // toggle on a finished timer starts it again for its full length.
    timers.toggle();
    EXPECT_EQ(timers.info(), running(300, 300));

    scheduler.advance(300);
    // Adding time to a finished timer starts a new timer of just that length, 60 of 60.
    timers.add(60);
    EXPECT_EQ(timers.info(), running(60, 60));
    EXPECT_EQ(finishes.size(), 2u);
}

TEST_F(TimerServiceTest, AlarmEndsARunWithoutTicks) {
    timers.start(90);
    // Just short of the end it is still running; the last 0.1 s fires the alarm, with no tick
    // needed.
    scheduler.advance(89.9);
    EXPECT_FALSE(timers.info()->isFinished);
    scheduler.advance(0.1);
    EXPECT_EQ(timers.info(), finished(90));
    EXPECT_EQ(finishes, std::vector<Stage>{Stage::plain});
    // A tick after the alarm must not report the finish a second time.
    tickAfter(5); // the tick does not finish it again
    EXPECT_EQ(finishes.size(), 1u);
}

// A 90000 s run, longer than a day of 86400 s, schedules no alarm, so reaching its end leaves it
// unfinished until the next tick.
TEST_F(TimerServiceTest, RunOfADayOrMoreEndsOnTheFirstTickAfterItsEnd) {
    timers.start(90'000);
    EXPECT_EQ(scheduler.pendingCount(), 0);
    scheduler.advance(90'000);
    EXPECT_FALSE(timers.info()->isFinished);
    timers.tick();
    EXPECT_EQ(timers.info(), finished(90'000));
}

// Work lasts 1500 s and rest 300 s, with a one-second wake between stages. Only finished work
// stages add to completedRounds; stop keeps the count, and a new startPomodoro sets it back to 0.
TEST_F(TimerServiceTest, PomodoroAlternatesStages) {
    timers.startPomodoro();
    EXPECT_EQ(timers.info(), running(1500, 1500, Stage::work));

    scheduler.advance(1500);
    EXPECT_EQ(finishes, std::vector<Stage>{Stage::work});
    EXPECT_EQ(timers.completedRounds(), 1);
    EXPECT_EQ(timers.info(), finished(1500, Stage::work));

    scheduler.advance(1.0); // the wake begins the rest stage
    EXPECT_EQ(timers.info(), running(300, 300, Stage::rest));
    scheduler.advance(300);
    EXPECT_EQ(timers.info(), finished(300, Stage::rest));
    EXPECT_EQ(timers.completedRounds(), 1); // only work counts
    scheduler.advance(1.0);
    EXPECT_EQ(timers.info(), running(1500, 1500, Stage::work));
    // 1501 s covers the work stage and the following one-second wake, so the third finish is work
    // and rest has begun again.
    scheduler.advance(1501);
    EXPECT_EQ(timers.completedRounds(), 2);
    EXPECT_EQ(finishes, (std::vector<Stage>{Stage::work, Stage::rest, Stage::work}));

    timers.stop();
    EXPECT_EQ(timers.completedRounds(), 2);
    EXPECT_EQ(timers.info(), std::nullopt);
    timers.startPomodoro();
    EXPECT_EQ(timers.completedRounds(), 0);
}

// Within the one-second gap after work ends, restart begins the rest stage at once instead of
// waiting for the wake.
TEST_F(TimerServiceTest, RestartWithinTheStageGapBeginsTheNextStageAtOnce) {
    timers.startPomodoro();
    scheduler.advance(1500);
    scheduler.advance(0.4);
    timers.restart();
    EXPECT_EQ(timers.info(), running(300, 300, Stage::rest));
    EXPECT_EQ(scheduler.pendingCount(), 1); // the rest stage's alarm replaced the wake
    tickAfter(1);
    EXPECT_EQ(timers.info(), running(299, 300, Stage::rest));
}

TEST_F(TimerServiceTest, FinishCallbackMayStartAnotherTimer) {
    // The callback starts a plain 60 s timer in the middle of the work stage's finish.
    timers.onFinish = [this](Stage) { timers.start(60); };
    timers.startPomodoro();
    scheduler.advance(1500);
    tickAfter(5);
    // The cycle's wake does not override the plain timer the callback started.
    EXPECT_EQ(timers.info(), running(55, 60, Stage::plain));
    // With a plain timer replacing the cycle, no rounds are counted.
    EXPECT_EQ(timers.completedRounds(), 0);
}

// Setting the wall clock an hour forward or back while a timer runs, is paused, or waits between
// stages: what is left and when it ends follow the time that passed, not the wall clock.
TEST(TimerServiceWallJump, RunsOnTheTimeThatPasses) {
    // Each case builds its own clock, scheduler and service so the jumps do not carry over.
    // jumpWall moves only the wall clock; advance moves the time that has passed.
    enum class When { running, paused, betweenStages };
    const struct {
        double jump;
        When when;
        const char* name;
    } cases[] = {
        {3600, When::running, "+1 h while running"},
        {-3600, When::running, "-1 h while running"},
        {3600, When::paused, "+1 h while paused"},
        {-3600, When::paused, "-1 h while paused"},
        {3600, When::betweenStages, "+1 h between stages"},
        {-3600, When::betweenStages, "-1 h between stages"},
    };
    for (const auto& c : cases) {
        const char* label = c.name;
        ManualClock clock(700'000'000);
        FakeScheduler scheduler(clock);
        TimerService timer(clock, scheduler);
        std::vector<Stage> ends;
        timer.onFinish = [&](Stage stage) { ends.push_back(stage); };

        if (c.when == When::betweenStages) {
            timer.startPomodoro();
            scheduler.advance(1500);
            ASSERT_EQ(ends.size(), 1u) << label;
            // After work ends, a jump and a tick leave the finished stage as it was, and the wake
            // still comes at exactly 1.0 s of passed time: not at 0.9, but at 0.9+0.1.
            clock.jumpWall(c.jump);
            timer.tick();
            EXPECT_EQ(timer.info(), finished(1500, Stage::work)) << label;
            scheduler.advance(0.9);
            timer.tick();
            EXPECT_EQ(timer.info(), finished(1500, Stage::work)) << label;
            scheduler.advance(0.1);
            EXPECT_EQ(timer.info(), running(300, 300, Stage::rest)) << label;
            continue;
        }

        timer.start(300);
        scheduler.advance(60);
        if (c.when == When::paused) {
            timer.pause();
            clock.jumpWall(c.jump);
            timer.tick();
            EXPECT_EQ(timer.info(), paused(240, 300)) << label;
            timer.resume();
        } else {
            clock.jumpWall(c.jump);
        }
        timer.tick();
        // After a jump, whether running or paused, 240 s are still left, as though no jump
        // happened.
        EXPECT_EQ(timer.info(), running(240, 300)) << label;
        EXPECT_EQ(timer.info()->clock(), QStringLiteral("4:00")) << label;
        EXPECT_TRUE(ends.empty()) << label;

        // 60 s added to 240 left gives 300 of 360; 299.9 s later 0.1 s remains, and the last 0.1 s
        // fires the alarm.
        timer.add(60);
        EXPECT_EQ(timer.info(), running(300, 360)) << label;
        scheduler.advance(299.9);
        timer.tick();
        EXPECT_NEAR(timer.info()->remaining, 0.1, 1e-6) << label;
        EXPECT_TRUE(timer.info()->isRunning) << label;
        EXPECT_TRUE(ends.empty()) << label;
        scheduler.advance(0.1);
        EXPECT_EQ(timer.info(), finished(360)) << label;
        EXPECT_EQ(ends, std::vector<Stage>{Stage::plain}) << label;
    }
}

TEST_F(TimerServiceTest, StopAlwaysReportsNone) {
    // stop with no timer still publishes one empty value.
    timers.stop();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], std::nullopt);

    timers.start(30);
    timers.stop();
    EXPECT_EQ(changes.back(), std::nullopt);
    // After stop, time past the old end calls no finish, because stop removed the alarm.
    scheduler.advance(60);
    EXPECT_TRUE(finishes.empty()); // the alarm went with the timer
}

// The service is destroyed while its alarm is still pending; advancing past the end must not reach
// the destroyed service, and the test passes when nothing happens.
TEST(TimerServiceLifetime, AlarmAfterTheServiceIsGoneDoesNothing) {
    ManualClock clock;
    FakeScheduler scheduler(clock);
    auto timers = std::make_unique<TimerService>(clock, scheduler);
    timers->start(10);
    timers.reset();
    scheduler.advance(20);
    SUCCEED();
}

TEST(TimerInfo, StagesAndDerivedValues) {
    for (Stage stage : {Stage::plain, Stage::work, Stage::rest}) {
        // Each stage converts to its raw string and back unchanged; an unknown string gives no
        // stage.
        EXPECT_EQ(TimerInfo::stageFromRawValue(TimerInfo::rawValue(stage)), stage);
    }
    EXPECT_EQ(TimerInfo::stageFromRawValue("pomodoro"), std::nullopt);
    EXPECT_EQ(TimerInfo::title(Stage::rest), QStringLiteral("Перерыв"));

    // Progress is 0 when the total is 0 and when remaining exceeds total; 3723 s are shown as
    // hours, minutes and seconds, "1:02:03".
    EXPECT_EQ((TimerInfo{10, 0, Stage::plain, false, false}).progress(), 0);
    EXPECT_EQ((TimerInfo{400, 300, Stage::plain, true, false}).progress(), 0);
    EXPECT_EQ((TimerInfo{3723, 4000, Stage::plain, true, false}).clock(),
              QStringLiteral("1:02:03"));
}
