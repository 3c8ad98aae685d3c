/*
 * Checks TopStrut in two steps: reading a band at the top from a window's two strut value lists,
 * then combining the bands of all windows into one monitor's top inset. Each case is traced under
 * its name, so a failure reports which case it was.
 */
#include "NotchCore/Geometry/TopStrut.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace quillmere;

namespace quillmere {
void PrintTo(const TopStrut& s, std::ostream* out) {
    *out << s.height << " over " << s.startX << "…" << s.endX;
}
} // namespace quillmere

// In the twelve-value list, index 2 is the height and indices 8 and 9 are the first and last
// column. The four-value list has only a height at index 2 and spans columns 0 to 32767. A long
// enough twelve-value list wins, and a shorter one falls back to the four-value list. A zero
// height, an end before the start, or a height like 0xffffffff gives no band.
TEST(TopStrut, ReadFromAWindowsProperties) {
    using Values = std::optional<std::vector<uint32_t>>;
    const Values none;
    const struct {
        const char* name;
        Values partial, plain;
        std::optional<TopStrut> expected;
    } cases[] = {
        {"neither property", none, none, std::nullopt},
        {"partial top band", Values{{0, 0, 30, 0, 0, 0, 0, 0, 0, 1919, 0, 0}}, none,
         TopStrut{30, 0, 1919}},
        {"partial band over part of the top", Values{{0, 0, 24, 0, 0, 0, 0, 0, 1920, 3199, 0, 0}},
         none, TopStrut{24, 1920, 3199}},
        {"partial wins over plain", Values{{0, 0, 30, 0, 0, 0, 0, 0, 100, 200, 0, 0}},
         Values{{0, 0, 50, 0}}, TopStrut{30, 100, 200}},
        {"partial without a top band", Values{{0, 0, 0, 48, 0, 0, 0, 0, 0, 0, 0, 1919}},
         Values{{0, 0, 50, 0}}, std::nullopt},
        {"plain top band spans every column", none, Values{{0, 0, 28, 0}}, TopStrut{28, 0, 32767}},
        {"plain bottom band only", none, Values{{0, 0, 0, 40}}, std::nullopt},
        {"short partial falls back to plain", Values{{0, 0, 30}}, Values{{0, 0, 22, 0}},
         TopStrut{22, 0, 32767}},
        {"too short both", Values{{0, 0, 30}}, Values{{0, 0}}, std::nullopt},
        {"band ends before it starts", Values{{0, 0, 30, 0, 0, 0, 0, 0, 500, 100, 0, 0}}, none,
         std::nullopt},
        {"absurd height", none, Values{{0, 0, 0xffffffffu, 0}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TopStrut::fromProperties(c.partial, c.plain), c.expected);
    }
}

// Heights count from y = 0 and end columns are inclusive. A band 1110 tall reaches 30 px into the
// monitor starting at 1080. A band ending at column 1919 misses the monitor starting at 1920,
// while one ending at 1920 touches it. The inset is the tallest band, clamped to the monitor's
// 1080.
TEST(TopStrut, InsetOfAMonitor) {
    const QRect left(0, 0, 1920, 1080);
    const QRect right(1920, 0, 1280, 1024);
    const QRect below(0, 1080, 1920, 1080);
    const struct {
        const char* name;
        QRect monitor;
        QList<TopStrut> struts;
        int inset;
    } cases[] = {
        {"no struts", left, {}, 0},
        {"a 30 px panel", left, {{30, 0, 1919}}, 30},
        {"the panel of the other monitor", right, {{30, 0, 1919}}, 0},
        {"a panel on the right monitor", right, {{24, 1920, 3199}}, 24},
        {"a band touching one column", right, {{24, 1000, 1920}}, 24},
        {"the tallest of two", left, {{30, 0, 1919}, {44, 600, 900}}, 44},
        {"a band across both, the lower monitor", below, {{30, 0, 3199}}, 0},
        {"a band reaching into the lower monitor", below, {{1110, 0, 1919}}, 30},
        {"a band taller than the monitor", left, {{5000, 0, 1919}}, 1080},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TopStrut::topInset(c.monitor, c.struts), c.inset);
    }
}
