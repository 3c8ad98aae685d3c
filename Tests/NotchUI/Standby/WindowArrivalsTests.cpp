/*
 * Checks which covers WindowArrivals counts as take-backs. Each case replays a list of steps on a
 * fresh instance and compares the answers of takesBack, one per cover, with the expected list. A
 * second test fills it up to keptWindows and checks that a window still in its arrival is not
 * forgotten.
 */
#include "NotchUI/X11/WindowArrivals.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace quillmere;

namespace {

// there marks a window present at the rise; cover asks whether a window lying over the shield
// takes back; gone and reset forget one id or every id.
enum class Step { there, cover, gone, reset };

struct Event {
    Step step;
    std::uint32_t window;
};

// What the shield meets of windows, and whether each time one lies over it is a take-back.
TEST(WindowArrivals, OnlyAWindowComingBackAfterItsArrivalTakesBack) {
    struct Case {
        const char* name;
        std::vector<Event> events;
        // For each cover, in order.
        std::vector<bool> takesBack;
    };
    // For a new window the cases expect the first two covers to be its arrival and each cover from
    // the third on to be a take-back. A window there at the rise takes back from its first cover.
    const std::vector<Case> cases{
        {"a window there at the rise",
         {{Step::there, 1}, {Step::cover, 1}, {Step::cover, 1}},
         {true, true}},
        {"a new window, mapped", {{Step::cover, 1}}, {false}},
        {"a new window, restacked once as it shows",
         {{Step::cover, 1}, {Step::cover, 1}},
         {false, false}},
        {"a new window coming back again and again",
         {{Step::cover, 1}, {Step::cover, 1}, {Step::cover, 1}, {Step::cover, 1}},
         {false, false, true, true}},
        {"a burst of new windows",
         {{Step::cover, 1}, {Step::cover, 2}, {Step::cover, 3}, {Step::cover, 2}},
         {false, false, false, false}},
        {"an id used again by a new window",
         {{Step::there, 1}, {Step::cover, 1}, {Step::gone, 1}, {Step::cover, 1}},
         {true, false}},
        {"a window met in the last screen",
         {{Step::cover, 1}, {Step::cover, 1}, {Step::reset, 0}, {Step::cover, 1}},
         {false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowArrivals arrivals;
        std::vector<bool> seen;
        for (const Event& event : c.events) {
            switch (event.step) {
            case Step::there:
                arrivals.there(event.window);
                break;
            case Step::cover:
                seen.push_back(arrivals.takesBack(event.window));
                break;
            case Step::gone:
                arrivals.gone(event.window);
                break;
            case Step::reset:
                arrivals.reset();
                break;
            }
        }
        EXPECT_EQ(seen, c.takesBack);
    }
}

// Memory stays bounded through a flood of windows never destroyed, and a window whose arrival is
// still going on is kept past those whose arrival is over.
TEST(WindowArrivals, AFloodOfWindowsKeepsTheOnesStillArriving) {
    WindowArrivals arrivals;
    constexpr auto kept = std::uint32_t(WindowArrivals::keptWindows);
    // Windows 1 to kept - 1 are there at the rise, so the two new windows that follow bring the
    // count past keptWindows.
    for (std::uint32_t window = 1; window < kept; ++window) {
        arrivals.there(window);
    }
    EXPECT_FALSE(arrivals.takesBack(kept));
    EXPECT_FALSE(arrivals.takesBack(kept + 1));
    // The second cover of window kept is still within its arrival, so it must survive the flood.
    // Its third cover is then expected to be a take-back.
    EXPECT_FALSE(arrivals.takesBack(kept)) << "a window still arriving was forgotten";
    EXPECT_TRUE(arrivals.takesBack(kept));
}

} // namespace
