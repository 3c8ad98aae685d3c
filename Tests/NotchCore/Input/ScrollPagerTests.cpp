/*
 * Tests ScrollPager, which holds touchpad scroll events until a gesture proves horizontal or
 * vertical. It then either swallows the gesture and turns at most one page, or hands back the held
 * event ids in arrival order. ScrollSample carries the precise flag, finger phase and momentum
 * phase, which decide whether an event enters this logic at all. ScrollPhaseInference gives began
 * and changed phases to input that has only deltas. After a quiet spell, timed by a FakeScheduler,
 * it calls back so that an end can be fed to the pager. The last test wires the two together that
 * way.
 */
#include "NotchCore/Input/ScrollPager.h"
#include "NotchCore/Input/ScrollPhaseInference.h"
#include "NotchCore/Input/ScrollSample.h"

#include "FakeScheduler.h"

#include <gtest/gtest.h>

#include <vector>

using namespace quillmere;

namespace {

using Phase = ScrollSample::Phase;
using Pager = ScrollPager<int>;
using Outcome = ScrollOutcome<int>;

// One touchpad event numbered `id`, deltas already in the fingers' direction.
ScrollSample touch(Phase phase, double dx = 0, double dy = 0) {
    // Precise with a finger phase marks a touchpad gesture event, the only kind the pager holds
    // back; a sample missing either passes straight through.
    ScrollSample s;
    s.precise = true;
    s.phase = phase;
    s.dx = dx;
    s.dy = dy;
    return s;
}

// This sets only the momentum phase and leaves the finger phase at none, giving the coasting
// events that follow a released swipe.
ScrollSample momentum(Phase phase, double dx = 0) {
    ScrollSample s;
    s.precise = true;
    s.momentum = phase;
    s.dx = dx;
    return s;
}

// Each step is one fed event. The event field is the id the pager returns in deliver. An empty
// expected outcome means the event is held or swallowed. The paging field says whether turning
// pages is allowed at that moment.
struct Step {
    ScrollSample sample;
    int event;
    Outcome expected;
    bool paging = true;
};

// deliver and page are checked separately, so a failure names which half differs and for which
// event id.
void run(Pager& pager, const std::vector<Step>& steps) {
    for (const Step& step : steps) {
        const Outcome outcome = pager.feed(step.sample, step.event, step.paging);
        EXPECT_EQ(outcome.deliver, step.expected.deliver) << "event " << step.event;
        EXPECT_EQ(outcome.page, step.expected.page) << "event " << step.event;
    }
}

TEST(ScrollSampleTest, PhaseBitsAndSigns) {
    const std::pair<quint32, Phase> bits[] = {
        {0, Phase::none},      {1, Phase::began}, {2, Phase::stationary},
        {4, Phase::changed},   {8, Phase::ended}, {16, Phase::cancelled},
        {32, Phase::mayBegin}, {5, Phase::none},  {64, Phase::none},
    };
    // Only single bits map to a phase; a combination such as 5 or an unknown bit such as 64 gives
    // none.
    for (const auto& [value, phase] : bits) {
        EXPECT_EQ(ScrollSample::phaseFromBits(value), phase) << value;
    }
    // The sample follows the fingers whatever the scrolling-direction preference.
    const ScrollSample natural(true, Phase::changed, Phase::none, 3, -2, true);
    // With the last argument false, both raw deltas are negated, so classic (-3, 2) ends up equal
    // to natural (3, -2).
    const ScrollSample classic(true, Phase::changed, Phase::none, -3, 2, false);
    EXPECT_EQ(natural.dx, 3);
    EXPECT_EQ(natural.dy, -2);
    EXPECT_EQ(classic.dx, 3);
    EXPECT_EQ(classic.dy, -2);
}

TEST(ScrollPagerTest, HorizontalSwipeTurnsOnePageAndSwallowsEverything) {
    Pager pager;
    // Once the gesture is horizontal, its held events are dropped rather than delivered, mayBegin
    // included. A reversing 90 turns nothing back, and momentum after the end is swallowed until
    // its own ended event.
    run(pager, {
                   {touch(Phase::mayBegin), 1, {}},
                   {touch(Phase::began, -3), 2, {}},
                   {touch(Phase::changed, -4), 3, {}},
                   {touch(Phase::changed, -6), 4, {}}, // -13: horizontal, not yet a page
                   {touch(Phase::changed, -40), 5, {{}, 1}},
                   {touch(Phase::changed, -40), 6, {}}, // one step per gesture
                   {touch(Phase::changed, 90), 7, {}},
                   {touch(Phase::ended), 8, {}},
                   {momentum(Phase::began, -10), 9, {}},
                   {momentum(Phase::changed, -5), 10, {}},
                   {momentum(Phase::ended), 11, {}},
                   // The momentum is over: a later one belongs to someone else.
                   {momentum(Phase::changed, -5), 12, {{12}, std::nullopt}},
               });
}

TEST(ScrollPagerTest, SwipeToTheRightTurnsBackAtOnceWhenDecidedFarEnough) {
    Pager pager;
    // 30 alone decides horizontal without paging. With 25 more, the total of 55 pages back on that
    // same event.
    run(pager, {
                   {touch(Phase::began, 30), 1, {}},
                   {touch(Phase::changed, 25), 2, {{}, -1}},
               });
}

TEST(ScrollPagerTest, VerticalScrollReleasesHeldEventsInOrder) {
    Pager pager;
    // Began (0, 5) is still undecided. With (1, 6) the totals reach (1, 11), which is vertical,
    // and events 1 to 3 come out in order. After that, each event, momentum included, passes
    // through as fed.
    run(pager, {
                   {touch(Phase::mayBegin), 1, {}},
                   {touch(Phase::began, 0, 5), 2, {}},
                   {touch(Phase::changed, 1, 6), 3, {{1, 2, 3}, std::nullopt}},
                   {touch(Phase::changed, 0, 4), 4, {{4}, std::nullopt}},
                   {touch(Phase::ended), 5, {{5}, std::nullopt}},
                   {momentum(Phase::changed, 0), 6, {{6}, std::nullopt}},
               });
}

TEST(ScrollPagerTest, DecisionBoundaries) {
    // 10 × 7 is horizontal (7 × 1.4 = 9.8 ≤ 10): nothing delivered.
    Pager horizontal;
    run(horizontal, {{touch(Phase::began, 10, 7), 1, {}}, {touch(Phase::ended), 2, {}}});
    // An ended horizontal gesture leaves the pager owning its momentum, the state in which the
    // following momentum events are swallowed.
    EXPECT_TRUE(horizontal.ownsMomentum());
    // 10 × 8 is vertical (11.2 > 10).
    Pager vertical;
    run(vertical, {{touch(Phase::began, 10, 8), 1, {{1}, std::nullopt}}});
    // 8 points or less stays undecided; the end releases everything with it.
    Pager small;
    // 4 + 4 = 8 is not past the limit. The ended event releases the held events plus itself, and
    // the pager owns no momentum afterwards.
    run(small, {
                   {touch(Phase::began, 4, 0), 1, {}},
                   {touch(Phase::changed, 4, 0), 2, {}},
                   {touch(Phase::ended), 3, {{1, 2, 3}, std::nullopt}},
               });
    EXPECT_FALSE(small.ownsMomentum());
}

TEST(ScrollPagerTest, RefusedPagingDeliversEveryEventAtOnce) {
    Pager pager;
    // With paging refused and nothing held, each event goes out at once, even a -60 swipe. In the
    // second run, once held events are released, the gesture stays pass-through: event 7 is
    // delivered although paging is allowed again.
    run(pager, {
                   {touch(Phase::mayBegin), 1, {{1}, std::nullopt}, false},
                   {touch(Phase::began, -30), 2, {{2}, std::nullopt}, false},
                   {touch(Phase::changed, -60), 3, {{3}, std::nullopt}, false},
                   {touch(Phase::ended), 4, {{4}, std::nullopt}, false},
               });
    // Paging refused in the middle of an undecided gesture releases what was held.
    run(pager, {
                   {touch(Phase::began, -3), 5, {}},
                   {touch(Phase::changed, -3), 6, {{5, 6}, std::nullopt}, false},
                   {touch(Phase::changed, -60), 7, {{7}, std::nullopt}},
               });
}

TEST(ScrollPagerTest, SwipeKeepsSwallowingAfterPagingIsWithdrawn) {
    Pager pager;
    // -10 already decides horizontal while paging is on. The pager then keeps swallowing the rest
    // of the gesture after paging is withdrawn, but turns no page.
    run(pager, {
                   {touch(Phase::began, -10), 1, {}},
                   {touch(Phase::changed, -60), 2, {}, false}, // collapsed mid-swipe: no page
                   {touch(Phase::changed, -10), 3, {}, false},
                   {touch(Phase::ended), 4, {}, false},
               });
}

TEST(ScrollPagerTest, WheelsAndPhaselessEventsPassStraightThrough) {
    Pager pager;
    // A default-built sample is not precise, so it is treated as a mouse wheel.
    ScrollSample wheel;
    wheel.dy = -1;
    ScrollSample phaseless;
    phaseless.precise = true;
    phaseless.dx = -80;
    // Both extra samples pass through while event 1 is still held, and neither releases it.
    run(pager, {
                   {touch(Phase::began, -3), 1, {}},
                   {wheel, 2, {{2}, std::nullopt}},
                   {phaseless, 3, {{3}, std::nullopt}},
               });
    EXPECT_FALSE(pager.isIdle()); // the gesture is still undecided
}

TEST(ScrollPhaseInferenceTest, QuietSpellEndsTheGesture) {
    test::ManualClock clock;
    test::FakeScheduler scheduler(clock);
    int ends = 0;
    // The callback counts inferred ends.
    ScrollPhaseInference inference(scheduler, [&] { ++ends; });

    // The first event after a quiet spell is began, and later ones are changed.
    EXPECT_EQ(inference.next(), Phase::began);
    scheduler.advance(0.1);
    EXPECT_EQ(inference.next(), Phase::changed);
    scheduler.advance(0.14); // still within the quiet time of the last event
    EXPECT_EQ(ends, 0);
    EXPECT_EQ(inference.next(), Phase::changed);
    // The quiet time runs from the last event. So 0.14 s after the second next() did not end the
    // gesture, while a full quietTime after the third does.
    scheduler.advance(ScrollPhaseInference::quietTime);
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(inference.isActive());
    // After an end, the next event starts a new gesture with began, and a lone event also ends
    // after a quiet spell.
    EXPECT_EQ(inference.next(), Phase::began);
    scheduler.advance(1);
    EXPECT_EQ(ends, 2);
}

TEST(ScrollPhaseInferenceTest, InferredPhasesDriveThePager) {
    // A swipe as X11 reports it: deltas only. The inferred end lets a vertical scroll that never
    // travelled far enough release its events.
    test::ManualClock clock;
    test::FakeScheduler scheduler(clock);
    Pager pager;
    std::vector<int> delivered;
    int next = 0;
    const auto feed = [&](const ScrollSample& s) {
        for (int e : pager.feed(s, ++next, true).deliver) {
            delivered.push_back(e);
        }
    };
    // The end callback feeds an ended sample into the pager. The pager releases an undecided
    // gesture only on an end, so input without phases needs this.
    ScrollPhaseInference inference(scheduler, [&] { feed(touch(Phase::ended)); });
    feed(touch(inference.next(), 0, 3));
    scheduler.advance(0.02);
    feed(touch(inference.next(), 0, 3));
    // 3 + 3 = 6 vertical points stays undecided, so both events are held.
    EXPECT_TRUE(delivered.empty());
    scheduler.advance(1);
    // The inferred end, fed as event 3, releases 1, 2 and itself in order.
    EXPECT_EQ(delivered, (std::vector<int>{1, 2, 3}));
}

} // namespace
