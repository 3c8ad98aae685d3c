/*
 * Checks how the day strip maps a day's slots onto a horizontal bar. The tests cover how a time
 * becomes an x position, which slots become segments and in what drawing order, task dots, the now
 * line, hour labels and the height hint. Every test uses the fixture's strip, which is sized to a
 * 280-point bar. Each test first calls setPlan with a timeline, free slots and a now moment, then
 * reads back the window the strip derived from that call. All expected x values are worked out
 * from that window and the same bar width.
 */
#include "NotchCore/PlannerKit/DayPlan.h"
#include "NotchUI/Pages/DayStrip.h"

#include "PlannerTesting.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// Bar width for every case. With the 8-to-22 window it makes each hour 280 / 14 = 20 points, so
// the expected positions below are whole multiples of 20.
constexpr double bar = 280;

// Passes id both as the first and the third constructor argument, so one string fills both places;
// color defaults to markBlue unless a slot needs another.
DaySlot slot(DaySlot::Kind kind, const QString& id, Date start, Date end,
             NotchColor color = NotchColor::markBlue) {
    return DaySlot(id, kind, id, start, end, color);
}

class DayStripTest : public testing::Test {
protected:
    // The widget width must equal bar, because the expectations compute positions with bar while
    // the strip lays out at its own width.
    DayStripTest() { strip.resize(static_cast<int>(bar), 40); }

    // Dereferences strip.window() without a check. It is valid only after setPlan has produced a
    // window; the last test sets a NaN now and never calls it in that state.
    DayPlan::Span window() const { return *strip.window(); }

    // Declared before strip, so it is constructed first and destroyed last, around the strip's
    // whole lifetime.
    AppearanceReset reset;
    DayStrip strip;
};

} // namespace

TEST_F(DayStripTest, PositionsMapTheDayOntoTheBar) {
    // A noon now gives the 8:00 to 22:00 window asserted next.
    strip.setPlan({}, {}, at(12));
    const DayPlan::Span day = window();
    EXPECT_EQ(day.start, at(8));
    EXPECT_EQ(day.end, at(22));
    // Worked values: at(15) is 7 of the 14 hours, so 7 / 14 * 280 = 140. Times outside the window
    // clamp to an edge. A non-finite time, or a negative or NaN width, yields 0.
    struct Case {
        Date t;
        double width;
        double expected;
    } cases[] = {
        {at(8), bar, 0},
        {at(9), bar, 20}, // a fourteenth of the width an hour
        {at(15), bar, 140},
        {at(22), bar, bar},
        {at(7), bar, 0},        // before the window: the left edge
        {at(23, 30), bar, bar}, // after it: the right edge
        {std::numeric_limits<double>::quiet_NaN(), bar, 0},
        {std::numeric_limits<double>::infinity(), bar, 0},
        {at(15), -10, 0}, // no negative geometry
        {at(15), std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(DayStrip::position(c.t, day, c.width), c.expected);
    }
    // A window whose start equals its end has no length to divide by; the strip returns 0 instead.
    EXPECT_EQ(DayStrip::position(at(9), {at(8), at(8)}, bar), 0);
}

TEST_F(DayStripTest, SegmentsDrawFreeTimeThenBlocksThenEvents) {
    // Expected outcome: event:zero (zero length) and task:t (a task) make no segment, and
    // event:before ends at 7:30, before the window opens. Segments come out as free slots, then
    // focus blocks, then events in timeline order.
    const QList<DaySlot> timeline{
        slot(DaySlot::Kind::event, QStringLiteral("event:early"), at(7), at(9)),
        slot(DaySlot::Kind::focus, QStringLiteral("focus:f"), at(10), at(11), DayPlan::focusColor),
        slot(DaySlot::Kind::event, QStringLiteral("event:short"), at(12), at(12, 5)),
        slot(DaySlot::Kind::event, QStringLiteral("event:zero"), at(13), at(13)),
        slot(DaySlot::Kind::event, QStringLiteral("event:before"), at(6), at(7, 30)),
        slot(DaySlot::Kind::task, QStringLiteral("task:t"), at(14), at(14)),
        slot(DaySlot::Kind::event, QStringLiteral("event:over"), at(10, 30), at(11, 30)),
    };
    const QList<DaySlot> free{
        slot(DaySlot::Kind::free, QStringLiteral("free:1"), at(15), at(17), DayPlan::freeColor)};
    // The now of noon again fixes the window at 8 to 22 for the segment math below.
    strip.setPlan(timeline, free, at(12));
    const QList<DayStrip::Segment> segments = strip.segments(window(), bar);
    QStringList ids;
    for (const DayStrip::Segment& segment : segments) {
        ids << segment.id;
    }
    EXPECT_EQ(ids, (QStringList{"free:1", "focus:f", "event:early", "event:short", "event:over"}));
    // event:early runs 7:00 to 9:00 and is clipped at the left edge, so only 8:00 to 9:00 remains:
    // x 0, width 20.
    EXPECT_DOUBLE_EQ(segments[2].x, 0);
    EXPECT_DOUBLE_EQ(segments[2].width, 20);
    // Five minutes are 1.67 points: raised to 2.
    EXPECT_DOUBLE_EQ(segments[3].width, 2);
    // Alpha sets the layers apart: free time is faint, at about 0.28; focus blocks sit at about
    // 0.55; events are opaque.
    EXPECT_NEAR(segments[0].color.alphaF(), 0.28, 0.01);
    EXPECT_NEAR(segments[1].color.alphaF(), 0.55, 0.01);
    EXPECT_EQ(segments[4].color.alphaF(), 1);
}

TEST_F(DayStripTest, TaskDotsOnlyWithinTheWindow) {
    // The window is inclusive at both ends: tasks at exactly 8:00 and 22:00 get dots, while 7:59
    // and 22:01 do not.
    const QList<DaySlot> timeline{
        slot(DaySlot::Kind::task, QStringLiteral("task:end"), at(22), at(22)),
        slot(DaySlot::Kind::task, QStringLiteral("task:late"), at(22, 1), at(22, 1)),
        slot(DaySlot::Kind::task, QStringLiteral("task:early"), at(7, 59), at(7, 59)),
        slot(DaySlot::Kind::task, QStringLiteral("task:start"), at(8), at(8)),
    };
    strip.setPlan(timeline, {}, at(12));
    const QList<DayStrip::Dot> dots = strip.taskDots(window(), bar);
    ASSERT_EQ(dots.size(), 2);
    // Dots keep timeline order, so task:end comes first. Each x is the time's position less 2.5.
    EXPECT_DOUBLE_EQ(dots[0].x, bar - 2.5); // centred on the right edge
    EXPECT_DOUBLE_EQ(dots[1].x, -2.5);
}

TEST_F(DayStripTest, NowLineOnlyFromEightToTwentyTwo) {
    // The line's x is its position less 1. For example, 15:00 gives 140 - 1 = 139, 8:00 gives -1
    // and 22:00 gives 279. A now outside the window yields no line.
    struct Case {
        Date now;
        std::optional<double> x;
    } cases[] = {
        {at(7, 30), std::nullopt},  {at(8), -1.0}, {at(15), 139.0}, {at(22), bar - 1},
        {at(22, 30), std::nullopt},
    };
    for (const Case& c : cases) {
        strip.setPlan({}, {}, c.now);
        EXPECT_EQ(strip.nowLine(window(), bar), c.x);
    }
}

// Eight labels for 08, 10, … 22, one every two hours.
TEST_F(DayStripTest, HourLabelsFlushAtTheEdgesCentredBetween) {
    strip.setPlan({}, {}, at(12));
    const QList<DayStrip::Label> labels = strip.hourLabels(bar);
    ASSERT_EQ(labels.size(), 8);
    EXPECT_EQ(labels.first().text, QStringLiteral("08"));
    EXPECT_EQ(labels.last().text, QStringLiteral("22"));
    EXPECT_DOUBLE_EQ(labels.first().rect.left(), 0);
    EXPECT_DOUBLE_EQ(labels.last().rect.right(), bar);
    // 12 o'clock is centred on its position, 4/14 of the bar.
    EXPECT_DOUBLE_EQ(labels[2].rect.center().x(), bar * 4 / 14);
}

TEST_F(DayStripTest, TakesNoRoomWithoutAWindowAndPicturesOtherwise) {
    // A NaN now leaves the strip with no window, and a height hint of 0 means the strip takes no
    // room.
    strip.setPlan({}, {}, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(strip.sizeHint().height(), 0);
    const QList<DaySlot> timeline{
        slot(DaySlot::Kind::event, QStringLiteral("event:a"), at(9), at(10, 30),
             NotchColor::markViolet),
        slot(DaySlot::Kind::focus, QStringLiteral("focus:b"), at(13), at(14), DayPlan::focusColor),
        slot(DaySlot::Kind::task, QStringLiteral("task:c"), at(16), at(16), NotchColor::markAmber),
    };
    const QList<DaySlot> free{
        slot(DaySlot::Kind::free, QStringLiteral("free:1"), at(11, 30), at(13), DayPlan::freeColor),
        slot(DaySlot::Kind::free, QStringLiteral("free:2"), at(14), at(22), DayPlan::freeColor)};
    strip.setPlan(timeline, free, at(11, 30));
    // Dot row 8, bar 12, 3 between, labels 12.
    EXPECT_EQ(strip.sizeHint().height(), 35);
    // Resized to its own hint so that the snapshot pictures all four rows at their intended
    // heights.
    strip.resize(static_cast<int>(bar), strip.sizeHint().height());
    snapshotBoth(strip, QStringLiteral("planner-day-strip"));
}
