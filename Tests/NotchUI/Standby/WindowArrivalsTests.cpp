#include "NotchUI/X11/WindowArrivals.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace quillmere;

namespace {

enum class Step { map, cover, gone, reset };

struct Event {
    Step step;
    std::uint32_t window;
};

// What happens to windows over the shield, and whether each time one lies over it is a take-back.
TEST(WindowArrivals, OnlyAWindowComingBackAfterItsArrivalTakesBack) {
    struct Case {
        const char* name;
        std::vector<Event> events;
        // For each cover, in order.
        std::vector<bool> takesBack;
    };
    const std::vector<Case> cases{
        {"a window there before the rise", {{Step::cover, 1}, {Step::cover, 1}}, {true, true}},
        {"a bubble mapped once", {{Step::map, 1}, {Step::cover, 1}}, {false}},
        {"a bubble restacked once as it shows",
         {{Step::map, 1}, {Step::cover, 1}, {Step::cover, 1}},
         {false, false}},
        {"a new window coming back again and again",
         {{Step::map, 1}, {Step::cover, 1}, {Step::cover, 1}, {Step::cover, 1}, {Step::cover, 1}},
         {false, false, true, true}},
        {"a window mapped again and again",
         {{Step::map, 1},
          {Step::cover, 1},
          {Step::map, 1},
          {Step::cover, 1},
          {Step::map, 1},
          {Step::cover, 1}},
         {false, false, true}},
        {"a burst of new windows",
         {{Step::map, 1},
          {Step::cover, 1},
          {Step::map, 2},
          {Step::cover, 2},
          {Step::map, 3},
          {Step::cover, 3}},
         {false, false, false}},
        {"an id used again by a new window",
         {{Step::map, 1},
          {Step::cover, 1},
          {Step::cover, 1},
          {Step::gone, 1},
          {Step::map, 1},
          {Step::cover, 1}},
         {false, false, false}},
        {"a window mapped in the last screen",
         {{Step::map, 1}, {Step::reset, 0}, {Step::cover, 1}},
         {true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowArrivals arrivals;
        std::vector<bool> seen;
        for (const Event& event : c.events) {
            switch (event.step) {
            case Step::map:
                arrivals.mapped(event.window);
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
    for (std::uint32_t window = 1; window < kept; ++window) {
        arrivals.mapped(window);
        for (int cover = 0; cover < WindowArrivals::arrivingCovers; ++cover) {
            EXPECT_FALSE(arrivals.takesBack(window));
        }
    }
    arrivals.mapped(kept);
    arrivals.mapped(kept + 1);
    EXPECT_FALSE(arrivals.takesBack(kept)) << "a window still arriving was forgotten";
    EXPECT_FALSE(arrivals.takesBack(kept + 1));
}

} // namespace
