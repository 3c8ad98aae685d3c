// The program's polls share one timer for each interval, so that a poll more costs no wake-up.
#include "FakeScheduler.h"
#include "ManualClock.h"
#include "NotchCore/Support/SharedPollScheduler.h"

#include <gtest/gtest.h>

#include <vector>

using namespace quillmere;

TEST(SharedPollScheduler, PollsOfOneIntervalRunOnOneTimerUntilTheLastEnds) {
    test::ManualClock clock;
    test::FakeScheduler beneath(clock);
    SharedPollScheduler polls(beneath);
    std::vector<char> ran;

    // The first poll starts at time 0, so it falls due at 5.
    ScheduledTask first = polls.every(5, 1.25, [&] { ran.push_back('a'); });
    beneath.advance(2);
    ScheduledTask second = polls.every(5, 1.25, [&] { ran.push_back('b'); });
    ScheduledTask other = polls.every(60, 10, [&] { ran.push_back('c'); });
    // Both interval-5 polls share one timer on the FakeScheduler, and the interval-60 poll gets a
    // second, so two are pending.
    EXPECT_EQ(beneath.pendingCount(), 2) << "one timer for each interval";

    // The one that joined takes its first turn with the other, three seconds on.
    beneath.advance(3);
    EXPECT_EQ(ran, (std::vector<char>{'a', 'b'}));

    // Cancelling the first poll leaves the shared timer running for the second, which runs alone
    // at 10.
    first.cancel();
    EXPECT_FALSE(first.isActive());
    EXPECT_TRUE(second.isActive());
    beneath.advance(5);
    EXPECT_EQ(ran, (std::vector<char>{'a', 'b', 'b'}));

    // Once the last poll of an interval ends, that interval's timer is cancelled beneath, leaving
    // nothing pending.
    second.cancel();
    other.cancel();
    EXPECT_EQ(beneath.pendingCount(), 0) << "the timers end with their last poll";
    beneath.advance(60);
    EXPECT_EQ(ran.size(), 3u);
}

TEST(SharedPollScheduler, APollMayEndItselfOrAnotherOnItsTurn) {
    test::ManualClock clock;
    test::FakeScheduler beneath(clock);
    SharedPollScheduler polls(beneath);
    int firstRuns = 0;
    int secondRuns = 0;
    ScheduledTask second;
    ScheduledTask first = polls.every(5, 1, [&] {
        ++firstRuns;
        // First was added earlier and runs first in the shared turn, so it cancels second before
        // second's place in that turn comes.
        second.cancel();
    });
    second = polls.every(5, 1, [&] { ++secondRuns; });
    beneath.advance(5);
    EXPECT_EQ(firstRuns, 1);
    EXPECT_EQ(secondRuns, 0) << "ended before its turn came";
    first.cancel();
    EXPECT_EQ(beneath.pendingCount(), 0);
}

TEST(SharedPollScheduler, OneShotAndPunctualWorkPassThrough) {
    test::ManualClock clock;
    test::FakeScheduler beneath(clock);
    SharedPollScheduler polls(beneath);
    int punctual = 0;
    int once = 0;
    ScheduledTask a = polls.every(5, 0, [&] { ++punctual; });
    ScheduledTask b = polls.every(5, 0, [&] { ++punctual; });
    polls.after(1, [&] { ++once; });
    // With a tolerance of 0, each poll gets a timer of its own and after goes straight through, so
    // three are pending.
    EXPECT_EQ(beneath.pendingCount(), 3);
    beneath.advance(5);
    EXPECT_EQ(punctual, 2);
    EXPECT_EQ(once, 1);
    a.cancel();
    b.cancel();
}
