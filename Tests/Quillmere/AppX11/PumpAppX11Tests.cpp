// The walk's wait: what it answers is what ended the wait.
#include "Pump.h"

#include <gtest/gtest.h>

using namespace quillmere::test;

TEST(PumpAppX11, AConditionThatHeldWhenTheWaitEndedIsMetEvenIfItNoLongerHolds) {
    // Held on the third look only, as a picture grabbed once mid-paint reads.
    int looks = 0;
    EXPECT_TRUE(pumpUntil([&] { return ++looks == 3; }, startTimeout));
    EXPECT_EQ(looks, 3) << "the condition is not asked again after it held";
}
