// The process's heap keeps large blocks in mappings of their own once it is told to, however
// large a block freed before.
#include "MappedBlocks.h"
#include "NotchCore/Support/ProcessHeap.h"

#include <gtest/gtest.h>

using namespace quillmere;

TEST(ProcessHeap, LargeBlocksStayMappedOnceFixed) {
    // In a process of its own: the threshold, once fixed, stays so for every later test.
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
