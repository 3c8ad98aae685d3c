#include "NotchUI/X11/FightMeter.h"

#include <gtest/gtest.h>

#include <vector>

using namespace quillmere;

namespace {

// Where the takes fall, and whether the last one makes a fight: the limit is three takes a second.
TEST(FightMeter, AFightIsMoreTakesThanTheLimitWithinTheWindow) {
    struct Case {
        const char* name;
        std::vector<double> takes;
        bool fight;
    };
    const std::vector<Case> cases{
        {"at the limit", {0, 0.1, 0.2}, false},
        {"one past it in a moment", {0, 0, 0, 0}, true},
        {"one past it, just within the window", {0, 0.5, 0.9, 1.0}, true},
        {"the first has left the window", {0, 0.5, 0.9, 1.01}, false},
        {"spread over a long time", {0, 0.4, 0.8, 1.2, 1.6, 2.0, 2.4, 2.8, 3.2, 3.6}, false},
        {"a burst after a long quiet", {0, 0.4, 0.8, 60, 60.01, 60.02, 60.03}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FightMeter meter(3, 1.0);
        bool fight = false;
        for (const double at : c.takes) {
            fight = meter.take(at);
        }
        EXPECT_EQ(fight, c.fight);
    }
}

TEST(FightMeter, ResetForgetsTheTakes) {
    FightMeter meter(2, 1.0);
    meter.take(0);
    meter.take(0);
    meter.reset();
    EXPECT_FALSE(meter.take(0));
    EXPECT_FALSE(meter.take(0));
    EXPECT_TRUE(meter.take(0));
}

} // namespace
