/*
 * Checks that a follower tied to the calendar page refreshes on each model tick while that page
 * can be seen, which covers the collapsed notch as well as the page selected. Ticks that arrive
 * while another page is selected are held back and reported as behind. Returning to the page then
 * brings exactly one catch-up refresh. Once its view object is destroyed, the follower stops
 * refreshing.
 */
#include "ModelHarness.h"
#include "NotchUI/Pages/FollowTicks.h"
#include "SampleTime.h"

#include <QObject>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace quillmere;
using namespace quillmere::test;

namespace {

TEST(FollowTicks, APageOutOfViewLetsTicksPassAndCatchesUpOnceInView) {
    ModelHarness harness{start};
    NotchState& state = harness.state;
    state.setPages({NotchPage::player, NotchPage::calendar, NotchPage::shelf});
    auto view = std::make_unique<QObject>();
    int refreshes = 0;
    const TickFollower* follower =
        followTicks(view.get(), harness.model, NotchPage::calendar, [&refreshes] { ++refreshes; });
    Date now = start;
    // Each call moves the harness time forward by 0.5 from where the previous call left it, so
    // every tick carries a later time.
    const auto tick = [&] { harness.model.advanceTick(now += 0.5); };

    const struct {
        const char* step;
        std::function<void()> act;
        int refreshes; // in all, after the step
        // The value isBehind() must report after the step.
        bool behind;
    } steps[] = {
        {"a tick while collapsed", tick, 1, false},
        {"opened on the page", [&] { state.expand(NotchPage::calendar); }, 1, false},
        {"a tick on the page", tick, 2, false},
        {"turned to another page", [&] { state.select(NotchPage::player); }, 2, false},
        {"a tick on the other page", tick, 2, true},
        {"another tick there", tick, 2, true},
        {"to a third page", [&] { state.select(NotchPage::shelf); }, 2, true},
        {"back to the page: one catch-up", [&] { state.select(NotchPage::calendar); }, 3, false},
        {"away and back with no tick between",
         [&] {
             state.select(NotchPage::player);
             state.select(NotchPage::calendar);
         },
         3, false},
        {"a tick away, then collapsed: the page is in view again",
         [&] {
             state.select(NotchPage::player);
             tick();
             // The tick while away left the page behind, and collapsing brings it back into view,
             // so a single catch-up takes the count from 3 to 4.
             state.collapse();
         },
         4, false},
        {"ticks while collapsed",
         [&] {
             tick();
             tick();
         },
         6, false},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        s.act();
        EXPECT_EQ(refreshes, s.refreshes);
        EXPECT_EQ(follower->isBehind(), s.behind);
    }

    // Gone with its view.
    view.reset();
    // The follower is tied to the view's lifetime, so this tick must leave the count at 6.
    tick();
    EXPECT_EQ(refreshes, 6);
}

} // namespace
