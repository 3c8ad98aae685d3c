#include "NotchCore/Standby/IdleWatcher.h"

#include "FakeScheduler.h"
#include "ManualClock.h"

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

class IdleWatcherTest : public ::testing::Test {
protected:
    IdleWatcher& make(StandbyPreferences preferences, bool withProbes = true) {
        IdleWatcher::Probes probes;
        if (withProbes) {
            probes.idleSeconds = [this]() -> std::optional<double> { return idle; };
            probes.displayHeld = [this] { return held; };
            probes.screenLocked = [this] { return locked; };
        }
        watcher = std::make_unique<IdleWatcher>(preferences, scheduler, probes);
        watcher->onShow = [this](IdleWatcher::Reason reason) { shows.push_back(reason); };
        watcher->onHide = [this] { ++hides; };
        return *watcher;
    }

    test::ManualClock clock{700'000'000};
    test::FakeScheduler scheduler{clock};
    std::optional<double> idle = 0;
    bool held = false, locked = false;
    std::vector<IdleWatcher::Reason> shows;
    int hides = 0;
    std::unique_ptr<IdleWatcher> watcher;
};

TEST_F(IdleWatcherTest, ShowsAfterTheDelayAndHidesOnInput) {
    IdleWatcher& w = make({60, true, false});
    w.start();
    idle = 59;
    scheduler.advance(IdleWatcher::pollInterval);
    EXPECT_TRUE(shows.empty());
    idle = 61;
    scheduler.advance(IdleWatcher::pollInterval);
    ASSERT_EQ(shows, std::vector{IdleWatcher::Reason::idle});
    idle = 0;
    // While shown it looks more often, so input ends it quickly.
    scheduler.advance(IdleWatcher::shownPollInterval);
    EXPECT_EQ(hides, 1);
}

TEST_F(IdleWatcherTest, WhatKeepsItAway) {
    struct Case {
        const char* name;
        StandbyPreferences preferences;
        bool held;
        std::optional<double> idle;
    };
    for (const Case& c : {Case{"standby off", {60, false, false}, false, 4000},
                          Case{"display held awake", {60, true, false}, true, 4000},
                          Case{"idle time unknown", {60, true, false}, false, std::nullopt}}) {
        SCOPED_TRACE(c.name);
        shows.clear();
        held = c.held;
        idle = c.idle;
        make(c.preferences).start();
        scheduler.advance(10);
        EXPECT_TRUE(shows.empty());
    }
}

TEST_F(IdleWatcherTest, LockedScreenShowsOnlyWhenAsked) {
    locked = true;
    make({60, true, false}).start();
    EXPECT_TRUE(shows.empty());
    make({60, false, true}).start();
    EXPECT_EQ(shows, std::vector{IdleWatcher::Reason::locked});
}

TEST_F(IdleWatcherTest, SwitchingStandbyOffWhileShownHidesIt) {
    IdleWatcher& w = make({60, true, false});
    idle = 4000;
    w.start();
    ASSERT_TRUE(w.isShown());
    w.setPreferences({60, false, false});
    w.evaluate();
    EXPECT_FALSE(w.isShown());
    EXPECT_EQ(hides, 1);
}

TEST_F(IdleWatcherTest, WithoutProbesItNeverPolls) {
    IdleWatcher& w = make({60, true, true}, false);
    w.start();
    EXPECT_EQ(scheduler.pendingCount(), 0);
    w.stop();
    EXPECT_FALSE(w.isRunning());
}

} // namespace
