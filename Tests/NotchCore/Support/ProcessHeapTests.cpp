// The process's heap keeps large blocks in mappings of their own once it is told to, however
// large a block freed before.
#include "MappedBlocks.h"
#include "NotchCore/Support/ProcessHeap.h"

#include <gtest/gtest.h>

using namespace quillmere;

TEST(ProcessHeap, LargeBlocksStayMappedOnceFixed) {
    // In a process of its own, started afresh: the threshold, once fixed, stays so for every
    // later test, and a child forked from this one would inherit a heap the earlier tests left
    // (where the 20 MiB block may not fit below the mappings they made).
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const bool before = test::largeBlocksStayMapped();
            ProcessHeap::keepLargeBlocksMapped();
            ProcessHeap::keepLargeBlocksMapped();
            const bool after = test::largeBlocksStayMapped();
            std::exit(!before && after ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
