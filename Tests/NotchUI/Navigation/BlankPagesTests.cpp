// Pages of a buffer that hold nothing but zeros go back to the system; nothing else changes.
#include "NotchUI/BlankPages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace quillmere;

namespace {

// Six pages of their own, so that nothing else of the program's lies in them.
class PagesFixture : public ::testing::Test {
protected:
    PagesFixture() {
        page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        memory = static_cast<unsigned char*>(
            mmap(nullptr, 6 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    }
    ~PagesFixture() override { munmap(memory, 6 * page); }

    // One letter a page: 'r' in memory, '-' not.
    std::string inMemory() const {
        std::vector<unsigned char> flags(6);
        mincore(memory, 6 * page, flags.data());
        std::string out;
        for (unsigned char f : flags) {
            out += (f & 1) ? 'r' : '-';
        }
        return out;
    }

    std::size_t page = 0;
    unsigned char* memory = nullptr;
};

TEST_F(PagesFixture, OnlyWholeBlankPagesInMemoryGoBackAndTheBytesStayTheSame) {
    // The buffer starts inside page 0 and ends inside page 5, which it shares with others.
    unsigned char* buffer = memory + 100;
    const std::size_t size = 5 * page - 200;
    std::memset(memory, 0, 2 * page);        // pages 0 and 1: blank, in memory
    memory[3 * page - 1] = 7;                // page 2: one byte set, at its very end
    std::memset(memory + 3 * page, 0, page); // page 3: blank, in memory
                                             // page 4: never touched
    std::memset(memory + 5 * page, 0, page); // page 5: blank, in memory
    ASSERT_EQ(inMemory(), "rrrr-r");

    BlankPages pages;
    EXPECT_EQ(pages.giveBack(buffer, size), 2 * page);

    // Page 0 and page 5 are not wholly the buffer's; page 4 was not made by looking.
    EXPECT_EQ(inMemory(), "r-r--r");
    EXPECT_EQ(BlankPages::resident(buffer, size), page);
    // Taken back, the same pages are there again, in one call; taking back twice does nothing.
    pages.takeBack();
    EXPECT_EQ(inMemory(), "rrrr-r");
    pages.takeBack();
    EXPECT_EQ(inMemory(), "rrrr-r");
    // Read last: reading maps pages (the system's shared page of zeros).
    std::vector<unsigned char> expected(size, 0);
    expected[3 * page - 1 - 100] = 7;
    EXPECT_EQ(std::vector<unsigned char>(buffer, buffer + size), expected);
}

TEST_F(PagesFixture, NothingInABufferSmallerThanAPage) {
    std::memset(memory, 0, 2 * page);
    BlankPages pages;
    EXPECT_EQ(pages.giveBack(memory + 1, page), 0u);
    EXPECT_EQ(pages.giveBack(memory + page / 2, page), 0u);
    EXPECT_EQ(pages.giveBack(nullptr, page), 0u);
    EXPECT_EQ(inMemory().substr(0, 2), "rr");
}

} // namespace
