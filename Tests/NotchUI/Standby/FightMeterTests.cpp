#include "NotchUI/X11/FightMeter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace quillmere;

namespace {

struct MeteredTake {
    double at;
    std::uint32_t taker;
};

// Where the takes fall and whose they are, and whether the last one makes a fight: the limit is
// three takes a second by one taker.
TEST(FightMeter, AFightIsOneTakerPastTheLimitWithinTheWindow) {
    struct Case {
        const char* name;
        std::vector<MeteredTake> takes;
        bool fight;
    };
    const std::vector<Case> cases{
        {"at the limit", {{0, 1}, {0.1, 1}, {0.2, 1}}, false},
        {"one past it in a moment", {{0, 1}, {0, 1}, {0, 1}, {0, 1}}, true},
        {"one past it, just within the window", {{0, 1}, {0.5, 1}, {0.9, 1}, {1.0, 1}}, true},
        {"the first has left the window", {{0, 1}, {0.5, 1}, {0.9, 1}, {1.01, 1}}, false},
        {"spread over a long time",
         {{0, 1}, {0.4, 1}, {0.8, 1}, {1.2, 1}, {1.6, 1}, {2.0, 1}, {2.4, 1}, {2.8, 1}},
         false},
        {"a burst after a long quiet",
         {{0, 1}, {0.4, 1}, {0.8, 1}, {60, 1}, {60.01, 1}, {60.02, 1}, {60.03, 1}},
         true},
        {"a flood of different takers in a moment",
         {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}, {0, 8}, {0, 9}, {0, 10}, {0, 11}},
         false},
        {"two takers, each at the limit",
         {{0, 1}, {0, 2}, {0.1, 1}, {0.1, 2}, {0.2, 1}, {0.2, 2}},
         false},
        {"one taker coming back among a flood of others",
         {{0, 1}, {0, 2}, {0.1, 1}, {0.1, 3}, {0.2, 1}, {0.2, 4}, {0.3, 5}, {0.3, 1}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FightMeter meter(3, 1.0);
        bool fight = false;
        for (const MeteredTake& one : c.takes) {
            fight = meter.take(one.at, one.taker);
        }
        EXPECT_EQ(fight, c.fight);
    }
}

// A fighter's takes are kept however many takes of others come between them: a flood of other
// programs' windows, new ones all the time (more than an X server has clients), or one other
// program taking again and again, hides no fight.
TEST(FightMeter, AFighterIsSeenBehindAnyNumberOfOtherTakes) {
    struct Case {
        const char* name;
        int others;
        // Whether each of the takes between the fighter's is by a taker never seen before.
        bool newTakers;
    };
    const std::vector<Case> cases{
        {"a few other takers", 100, false},
        {"new takers all the time", int(FightMeter::keptTakers) - 1, true},
        {"one other taker many times", 20000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FightMeter meter(3, 1.0);
        std::uint32_t next = 10;
        bool fight = false;
        for (int take = 0; take < 4; ++take) {
            fight = meter.take(0.2 * take, 1);
            for (int other = 0; other < c.others; ++other) {
                meter.take(0.2 * take + 0.1, c.newTakers ? next++ : std::uint32_t(2 + other % 2));
            }
        }
        EXPECT_TRUE(fight);
        EXPECT_FALSE(meter.take(5, 1)) << "the fight is over once its takes leave the window";
    }
}

TEST(FightMeter, ResetForgetsTheTakes) {
    FightMeter meter(2, 1.0);
    meter.take(0, 1);
    meter.take(0, 1);
    meter.reset();
    EXPECT_FALSE(meter.take(0, 1));
    EXPECT_FALSE(meter.take(0, 1));
    EXPECT_TRUE(meter.take(0, 1));
}

} // namespace
