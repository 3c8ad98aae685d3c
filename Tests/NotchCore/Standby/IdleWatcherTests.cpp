/*
 * Drives IdleWatcher, which decides when the standby screen shows and for which reason, through
 * injected probes, a fake scheduler and a manual clock. The fixture's make builds probes that
 * count each read and answer from the fixture's idle, held and locked fields. It also keeps the
 * lock and idle-alarm handlers the watcher registers, so tests can fire them, and records each
 * onShow reason and onHide call. Polls run only when a test advances the fake scheduler, so read
 * counts and intervals are exact; a currentInterval of 0 means no poll is scheduled. The last test
 * checks the static displayHeld filter on power assertions directly.
 */
#include "NotchCore/Standby/IdleWatcher.h"

#include "FakeScheduler.h"
#include "ManualClock.h"

#include <gtest/gtest.h>

using namespace quillmere;
using Reason = IdleWatcher::Reason;

namespace {

class IdleWatcherTest : public ::testing::Test {
protected:
    // Builds a new watcher over counting probes. withProbes false leaves every probe empty, and
    // idle alarms are offered only when alarms was set beforehand.
    IdleWatcher& make(StandbyPreferences preferences, bool withProbes = true) {
        IdleWatcher::Probes probes;
        if (withProbes) {
            // Each probe counts its reads, so tests can see which state the watcher asked for and
            // how often.
            probes.idleSeconds = [this]() -> std::optional<double> {
                ++idleReads;
                return idle;
            };
            probes.displayHeld = [this] {
                ++heldReads;
                return held;
            };
            probes.screenLocked = [this] {
                ++lockReads;
                return locked;
            };
            // The returned function ends the observation: it clears the handler and decrements
            // observations, so that count shows how many observations are live.
            probes.observeLock = [this](std::function<void(bool)> handler) {
                lockHandler = std::move(handler);
                ++observations;
                return [this] {
                    lockHandler = nullptr;
                    --observations;
                };
            };
            if (alarms) {
                // Each alarm delay asked for is recorded, but only the latest handler is kept, so
                // a test always fires the current alarm.
                probes.observeIdle = [this](double seconds,
                                            std::function<void(IdleWatcher::IdleChange)> handler) {
                    alarmDelays.push_back(seconds);
                    alarmHandler = std::move(handler);
                    return [this] { alarmHandler = nullptr; };
                };
            }
        }
        // The previous watcher is destroyed before the new one is made, so its end-of-life calls,
        // such as ending its lock observation, finish before anything of the new one exists.
        watcher.reset();
        watcher = std::make_unique<IdleWatcher>(preferences, scheduler, clock, probes);
        watcher->onShow = [this](Reason reason) { shows.push_back(reason); };
        watcher->onHide = [this] { ++hides; };
        return *watcher;
    }

    // The probe's state is set before the notice is sent, so any read the watcher makes in
    // response agrees with the notice.
    void announceLock(bool value) {
        locked = value;
        ASSERT_TRUE(lockHandler);
        lockHandler(value);
    }

    test::ManualClock clock{700'000'000};
    test::FakeScheduler scheduler{clock};
    std::optional<double> idle = 0;
    bool held = false, locked = false;
    int idleReads = 0, heldReads = 0, lockReads = 0, observations = 0;
    std::function<void(bool)> lockHandler;
    // The system raises idle alarms: the delays asked for, and the current alarm's handler.
    bool alarms = false;
    std::vector<double> alarmDelays;
    std::function<void(IdleWatcher::IdleChange)> alarmHandler;
    std::vector<Reason> shows;
    int hides = 0;
    std::unique_ptr<IdleWatcher> watcher;
};

TEST_F(IdleWatcherTest, UnlockedDecisionTable) {
    struct Case {
        const char* name;
        StandbyPreferences preferences;
        std::optional<double> idle;
        bool held;
        bool shown;
    };
    // Preferences read as delay in seconds, standby on, and show on lock, as the standby-off and
    // lock tests use them. The first two rows put the threshold exactly at the delay: 179.9 stays
    // hidden and 180.0 shows.
    const std::vector<Case> cases{
        {"just under the delay", {180, true, false}, 179.9, false, false},
        {"at the delay", {180, true, false}, 180.0, false, true},
        {"past the delay", {180, true, false}, 4000, false, true},
        {"display held by another program", {180, true, false}, 180, true, false},
        {"standby off", {180, false, true}, 4000, false, false},
        {"idle time unknown", {180, true, false}, std::nullopt, false, false},
        {"delay kept as given, not snapped", {2, true, false}, 2.5, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shows.clear();
        idle = c.idle;
        held = c.held;
        // make replaces the watcher on each row, and start evaluates at once, so each row is
        // decided without advancing time.
        make(c.preferences).start();
        EXPECT_EQ(watcher->isShowing(), c.shown);
        EXPECT_EQ(shows.size(), c.shown ? 1u : 0u);
        if (c.shown) {
            EXPECT_EQ(watcher->reason(), Reason::idle);
        }
    }
}

TEST_F(IdleWatcherTest, DisplayProbeRunsOnlyPastTheDelay) {
    make({180, true, false}).start();
    idle = 100;
    // Five polls at 100 s idle, under the 180 s delay, never ask whether the display is held. The
    // first poll past the delay asks once.
    scheduler.advance(IdleWatcher::pollInterval * 5);
    EXPECT_EQ(heldReads, 0);
    idle = 200;
    scheduler.advance(IdleWatcher::pollInterval);
    EXPECT_EQ(heldReads, 1);
}

TEST_F(IdleWatcherTest, HiddenItReadsOnlyTheIdleTimeEveryTwoSeconds) {
    make({180, true, false}).start();
    idleReads = heldReads = lockReads = 0;
    idle = 10;
    // With the idle time under the delay, 60 s at one poll every 2 s gives 30 idle reads, and
    // nothing else is asked.
    scheduler.advance(60);
    EXPECT_EQ(idleReads, 30);
    EXPECT_EQ(heldReads, 0);
    // The lock state may come from the kept value instead of the probe, so anything up to one read
    // per poll is allowed.
    EXPECT_LE(lockReads, 30) << "the kept lock state, read without a call";
}

TEST_F(IdleWatcherTest, IdleScreenStaysUntilInputWithinASecond) {
    make({60, true, false});
    idle = 61;
    watcher->start();
    ASSERT_TRUE(watcher->isShowing());
    EXPECT_EQ(watcher->currentInterval(), IdleWatcher::shownPollInterval);
    // Once the screen is shown, dropping under the delay is not enough to hide it; only an idle
    // time under a second counts as input.
    idle = 30; // under the delay, but no input for a while
    scheduler.advance(IdleWatcher::shownPollInterval);
    EXPECT_TRUE(watcher->isShowing());
    idle = 0.5;
    scheduler.advance(IdleWatcher::shownPollInterval);
    EXPECT_FALSE(watcher->isShowing());
    EXPECT_EQ(hides, 1);
    // Hiding returns the poll to the slower hidden interval.
    EXPECT_EQ(watcher->currentInterval(), IdleWatcher::pollInterval);
}

TEST_F(IdleWatcherTest, ShowCallsBackOncePerReason) {
    make({60, true, true});
    idle = 100;
    watcher->start();
    // A second evaluation with the same reason adds no onShow call.
    watcher->evaluate();
    EXPECT_EQ(shows, std::vector{Reason::idle});
    scheduler.advance(0.1);
    const double interval = watcher->currentInterval();
    // The lock brings a new reason and so another onShow call, without hiding and without changing
    // the poll.
    watcher->setLocked(true);
    EXPECT_EQ(shows, (std::vector{Reason::idle, Reason::locked}));
    EXPECT_EQ(watcher->currentInterval(), interval);
    EXPECT_EQ(hides, 0);
}

TEST_F(IdleWatcherTest, LockedScreen) {
    // Without "on lock" the lock takes the idle screen down.
    make({60, true, false});
    idle = 100;
    watcher->start();
    ASSERT_TRUE(watcher->isShowing());
    // Without show on lock, a lock notice takes the idle screen down at once.
    announceLock(true);
    EXPECT_FALSE(watcher->isShowing());
    EXPECT_EQ(hides, 1);

    // With it, the lock shows whatever the delay and the display holds.
    shows.clear();
    hides = 0;
    heldReads = 0;
    idle = 40;
    held = true;
    // locked is still true from the notice above, so the new watcher shows for the lock at start.
    // With 40 s idle under the 1800 s delay and the display held, the held probe is never read.
    make({1800, true, true}).start();
    EXPECT_EQ(shows, std::vector{Reason::locked});
    EXPECT_EQ(heldReads, 0);

    // Input at the login window takes it down; it comes back after 5 s of quiet.
    idle = 0.2;
    // An idle time of 0.2 s counts as input: the screen hides and the watcher waits for a login.
    scheduler.advance(IdleWatcher::shownPollInterval);
    EXPECT_FALSE(watcher->isShowing());
    EXPECT_TRUE(watcher->isAwaitingLogin());
    // Less than 5 s of quiet since that input keeps the screen down; at 5.0 s it shows for the
    // lock again.
    idle = 4.9;
    scheduler.advance(IdleWatcher::pollInterval);
    EXPECT_FALSE(watcher->isShowing());
    idle = 5.0;
    scheduler.advance(IdleWatcher::pollInterval);
    EXPECT_TRUE(watcher->isShowing());
    EXPECT_EQ(watcher->reason(), Reason::locked);
    EXPECT_FALSE(watcher->isAwaitingLogin());

    // Unlocking hides, then decides on the delay as usual.
    idle = 0;
    hides = 0;
    // The unlock hides the lock screen, and with 0 s idle the delay keeps it hidden.
    announceLock(false);
    EXPECT_FALSE(watcher->isShowing());
    EXPECT_EQ(hides, 1);
}

TEST_F(IdleWatcherTest, DisabledBlocksTheLockPathToo) {
    locked = true;
    // Standby off wins over show on lock, but the lock state is still tracked.
    make({60, false, true}).start();
    EXPECT_TRUE(shows.empty());
    EXPECT_TRUE(watcher->isLocked());
}

TEST_F(IdleWatcherTest, SwitchingStandbyOffHidesAtOnceBeforeAnyEvaluation) {
    make({60, true, false});
    idle = 4000;
    watcher->start();
    ASSERT_TRUE(watcher->isShowing());
    const int reads = idleReads;
    // Turning standby off hides the screen straight away, without reading the idle time.
    watcher->setPreferences({60, false, false});
    EXPECT_FALSE(watcher->isShowing());
    EXPECT_EQ(hides, 1);
    EXPECT_EQ(idleReads, reads);
}

TEST_F(IdleWatcherTest, LockProbeIsReadAtMostOnceASecondOnTheMonotonicClock) {
    make({60, true, true}).start();
    lockReads = 0;
    idle = 100; // showing: polls every 0.3 s
    // While showing, the watcher polls about ten times in 3 s, but the lock probe is asked at most
    // once a second, so it gets two or three reads.
    watcher->evaluate();
    scheduler.advance(3.0);
    EXPECT_LE(lockReads, 3);
    EXPECT_GE(lockReads, 2);

    // The wall clock set back a day does not stop the checks.
    clock.setNow(clock.now() - 86400);
    locked = true;
    scheduler.advance(1.2);
    EXPECT_TRUE(watcher->isLocked());
    EXPECT_EQ(watcher->reason(), Reason::locked);
}

TEST_F(IdleWatcherTest, LockNotificationTakesEffectAtOnce) {
    make({60, true, true}).start();
    // The lock notice shows the lock screen without waiting for a poll.
    announceLock(true);
    EXPECT_EQ(shows, std::vector{Reason::locked});
}

TEST_F(IdleWatcherTest, StartTwiceOneTimerAndOneObservation) {
    make({60, true, false});
    watcher->start();
    watcher->start();
    // A second start adds no timer and no observation. The timer's tolerance is a third of the
    // poll interval.
    EXPECT_EQ(scheduler.pendingCount(), 1);
    EXPECT_EQ(observations, 1);
    EXPECT_NEAR(scheduler.lastTolerance(), IdleWatcher::pollInterval / 3, 1e-9);
    watcher->stop();
    EXPECT_EQ(hides, 0) << "stopping a hidden watcher calls nothing";
    EXPECT_EQ(observations, 0);
    EXPECT_EQ(scheduler.pendingCount(), 0);
    // A later start begins afresh.
    watcher->start();
    EXPECT_EQ(observations, 1);
}

TEST_F(IdleWatcherTest, StopHidesAndDestructionEndsNotifications) {
    make({60, true, false});
    idle = 100;
    watcher->start();
    // Stopping while showing hides the screen, so onHide is called once.
    watcher->stop();
    EXPECT_EQ(hides, 1);
    watcher->start();
    // Destroying a started watcher ends its lock observation.
    watcher.reset();
    EXPECT_EQ(observations, 0);
}

TEST_F(IdleWatcherTest, WithoutProbesItNeverPolls) {
    // With no probes nothing can be read, so start schedules nothing and shows nothing.
    IdleWatcher& w = make({60, true, true}, false);
    w.start();
    EXPECT_EQ(scheduler.pendingCount(), 0);
    EXPECT_FALSE(w.isShowing());
}

// With idle alarms and lock notices nothing polls while the screen is hidden: the alarm at the
// delay shows it, input takes it down.
TEST_F(IdleWatcherTest, IdleAlarmsReplaceThePollWhileHidden) {
    alarms = true;
    make({180, true, false}).start();
    // The alarm is asked for at the 180 s delay, and while hidden and unlocked nothing is polled.
    EXPECT_EQ(alarmDelays, std::vector<double>{180});
    EXPECT_EQ(watcher->currentInterval(), 0);
    EXPECT_EQ(scheduler.pendingCount(), 0);

    idle = 180;
    alarmHandler(IdleWatcher::IdleChange::idle);
    EXPECT_EQ(shows, std::vector{Reason::idle});
    // While shown, the watcher polls at the shown interval to catch input. The active change hides
    // the screen and stops the polling again.
    EXPECT_EQ(watcher->currentInterval(), IdleWatcher::shownPollInterval);
    idle = 0.1;
    alarmHandler(IdleWatcher::IdleChange::active);
    EXPECT_EQ(hides, 1);
    EXPECT_EQ(watcher->currentInterval(), 0);

    // The alarm counts, even when the idle time cannot be read.
    idle = std::nullopt;
    // The idle alarm shows the screen even when the idle time is unknown.
    alarmHandler(IdleWatcher::IdleChange::idle);
    EXPECT_EQ(shows.size(), 2u);
    alarmHandler(IdleWatcher::IdleChange::active);
    EXPECT_EQ(hides, 2);

    // A new delay moves the alarm.
    watcher->setPreferences({60, true, false});
    // After a new delay, the next evaluation asks for a new alarm at 60 s.
    watcher->evaluate();
    EXPECT_EQ(alarmDelays, (std::vector<double>{180, 60}));
    EXPECT_EQ(watcher->currentInterval(), 0);
}

TEST_F(IdleWatcherTest, WithIdleAlarmsItStillPollsWhereNoAlarmTells) {
    struct Case {
        const char* name;
        bool lockNotices;
        bool alarmOpens;
        bool locked;
        bool held;
        double interval;
    };
    // Only the last row may go without polling. Every other row lacks a notice that would report a
    // change, so it polls at the hidden interval.
    const std::vector<Case> cases{
        {"no lock notices", false, true, false, false, IdleWatcher::pollInterval},
        {"no idle alarm on this display", true, false, false, false, IdleWatcher::pollInterval},
        {"locked", true, true, true, false, IdleWatcher::pollInterval},
        {"display held past the delay", true, true, false, true, IdleWatcher::pollInterval},
        {"hidden and unlocked", true, true, false, false, 0},
    };
    for (const Case& c : cases) {
        alarms = c.alarmOpens;
        locked = c.locked;
        held = c.held;
        idle = 0;
        make({60, true, false});
        // This watcher's observeIdle returns an empty function, which the watcher must treat as
        // having no alarm.
        if (!c.alarmOpens) {
            IdleWatcher::Probes probes;
            probes.idleSeconds = [this]() -> std::optional<double> { return idle; };
            probes.screenLocked = [this] { return locked; };
            probes.observeLock = [](std::function<void(bool)>) {
                return std::function<void()>([] {});
            };
            probes.observeIdle = [](double, std::function<void(IdleWatcher::IdleChange)>) {
                return std::function<void()>();
            };
            watcher = std::make_unique<IdleWatcher>(StandbyPreferences{60, true, false}, scheduler,
                                                    clock, probes);
        }
        // These probes give neither a lock probe nor lock notices, only the idle time and alarms.
        if (!c.lockNotices) {
            IdleWatcher::Probes probes;
            probes.idleSeconds = [this]() -> std::optional<double> { return idle; };
            probes.observeIdle = [this](double, std::function<void(IdleWatcher::IdleChange)> h) {
                alarmHandler = std::move(h);
                return [this] { alarmHandler = nullptr; };
            };
            watcher = std::make_unique<IdleWatcher>(StandbyPreferences{60, true, false}, scheduler,
                                                    clock, probes);
        }
        watcher->start();
        // The alarm fires past the delay while the display is held, so the screen stays down and
        // only the poll can notice when the hold ends.
        if (c.held) {
            idle = 61;
            alarmHandler(IdleWatcher::IdleChange::idle);
            ASSERT_FALSE(watcher->isShowing()) << c.name;
        }
        EXPECT_EQ(watcher->currentInterval(), c.interval) << c.name;
        if (c.held) {
            // The hold ends: the poll shows the screen.
            held = false;
            scheduler.advance(IdleWatcher::pollInterval);
            EXPECT_TRUE(watcher->isShowing()) << c.name;
        }
        watcher.reset();
    }
}

TEST_F(IdleWatcherTest, ALostIdleAlarmFallsBackToPolling) {
    alarms = true;
    make({60, true, false}).start();
    ASSERT_EQ(watcher->currentInterval(), 0);
    // A lost alarm makes the watcher end that alarm, which clears the handler, and go back to
    // polling.
    alarmHandler(IdleWatcher::IdleChange::lost);
    EXPECT_FALSE(alarmHandler) << "stopped";
    EXPECT_EQ(watcher->currentInterval(), IdleWatcher::pollInterval);
    idle = 61;
    scheduler.advance(IdleWatcher::pollInterval);
    EXPECT_TRUE(watcher->isShowing());
    // No new alarm for another delay either.
    watcher->setPreferences({120, true, false});
    watcher->evaluate();
    EXPECT_EQ(alarmDelays.size(), 1u);
}

TEST(IdleWatcherAssertions, DisplayHeldByOthersOnly) {
    const qint64 own = 4242;
    struct Case {
        const char* name;
        IdleWatcher::PowerAssertion assertion;
        bool held;
    };
    // Each assertion is a process id, a type and a level. Only a nonzero level of one of the two
    // display types, from another process, holds the display; levels 255 and 1 count alike.
    for (const Case& c : {Case{"another process", {17, "PreventUserIdleDisplaySleep", 255}, true},
                          Case{"the other type", {17, "NoDisplaySleepAssertion", 1}, true},
                          Case{"our own", {own, "PreventUserIdleDisplaySleep", 255}, false},
                          Case{"level 0", {17, "PreventUserIdleDisplaySleep", 0}, false},
                          Case{"another type", {17, "PreventSystemSleep", 1}, false}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IdleWatcher::displayHeld({c.assertion}, own), c.held);
    }
    // An empty list holds nothing.
    EXPECT_FALSE(IdleWatcher::displayHeld({}, own));
}

} // namespace
