/*
 * Checks DayPlan's day-view functions in Moscow time. timeline turns events, open tasks and focus
 * blocks into sorted DaySlots clipped to now's local day. free finds gaps between now-or-08:00 and
 * 22:00 among busy slots. proposeBlock fits a block on a five-minute grid into the first free slot
 * that holds it, and current and next pick the slot in progress or the one after. Table rows carry
 * a why string that names the failing case.
 */
#include "NotchCore/PlannerKit/DayPlan.h"
#include "PlannerFixtures.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// Gives a Date as whole seconds, the suffix of a free slot's id; the cast drops any fraction of a
// second.
QString seconds(Date date) {
    return QString::number(static_cast<qint64>(date));
}

// Uses the id as both slot id and title and leaves the colour empty, so these slots serve as input
// rather than as expected output.
DaySlot slot(DaySlot::Kind kind, const char* id, Date start, Date end) {
    return DaySlot(QString::fromLatin1(id), kind, QString::fromLatin1(id), start, end, {});
}

// Matches the exact shape DayPlan::free returns: id "free:" plus the start in seconds, the fixed
// title and DayPlan::freeColor. The free-slot rows compare whole DaySlots, so this must change
// whenever that format does.
DaySlot freeSlot(Date start, Date end) {
    return DaySlot(QStringLiteral("free:") + seconds(start), DaySlot::Kind::free,
                   QStringLiteral("Свободно"), start, end, DayPlan::freeColor);
}

} // namespace

// Each event is clipped to 00:00–24:00 of day 10. A missing end, or an end before the start,
// becomes 15 minutes from the start. An event ending exactly at midnight touches today with zero
// length and gives no slot.
TEST(DayPlan, TimelineClipsEventsToToday) {
    const Date now = june(10, 12);
    const struct {
        NotchEvent event;
        std::optional<std::pair<Date, Date>> slot;
        const char* why;
    } cases[] = {
        {timedEvent("overnight-in", june(9, 23), june(10, 1)),
         {{june(10, 0), june(10, 1)}},
         "from yesterday"},
        {timedEvent("overnight-out", june(10, 23, 30), june(11, 0, 30)),
         {{june(10, 23, 30), june(11, 0)}},
         "into tomorrow"},
        {timedEvent("no-end", june(10, 14), std::nullopt),
         {{june(10, 14), june(10, 14, 15)}},
         "no end: 15 minutes"},
        {timedEvent("backwards", june(10, 14), june(10, 13)),
         {{june(10, 14), june(10, 14, 15)}},
         "an end before the start: 15 minutes"},
        {timedEvent("tomorrow", june(11, 9), june(11, 10)), std::nullopt, "outside today"},
        {timedEvent("ends-at-midnight", june(9, 23), june(10, 0)), std::nullopt,
         "ends as today begins"},
    };
    for (const auto& c : cases) {
        const auto daySlots = DayPlan::timeline({c.event}, {}, {}, now, moscow());
        if (!c.slot) {
            EXPECT_TRUE(daySlots.isEmpty()) << c.why;
            continue;
        }
        ASSERT_EQ(daySlots.size(), 1) << c.why;
        EXPECT_EQ(daySlots[0].kind, DaySlot::Kind::event);
        EXPECT_EQ(daySlots[0].start, c.slot->first) << c.why;
        EXPECT_EQ(daySlots[0].end, c.slot->second) << c.why;
    }
    // All-day events belong to DayPlan::allDay, so the timeline drops this one even though it
    // covers the whole day.
    NotchEvent allDay = timedEvent("all-day", june(10, 0), june(11, 0));
    allDay.isAllDay = true;
    EXPECT_TRUE(DayPlan::timeline({allDay}, {}, {}, now, moscow()).isEmpty());
}

// Only open tasks due today with a time become slots, each a zero-length moment at its due time.
// The 23:30 focus block of 3600 s would end at 00:30 and is cut to midnight. Yesterday's block is
// dropped.
TEST(DayPlan, TimelineTakesTimedOpenTasksDueTodayAndFocusBlocks) {
    const Date now = june(10, 12);
    NotchTask done = task("done", june(10, 15), true);
    done.isCompleted = true;
    const QList<NotchTask> tasks = {task("timed", june(10, 14), true),
                                    task("untimed", june(10, 0), false), done,
                                    task("tomorrow", june(11, 0), true)};
    const QList<FocusBlock> blocks = {
        FocusBlock(QStringLiteral("b"), QStringLiteral("Focus"), june(10, 23, 30), 3600),
        FocusBlock(QStringLiteral("old"), QStringLiteral("Focus"), june(9, 9), 3600)};
    const auto daySlots = DayPlan::timeline({}, tasks, blocks, now, moscow());
    ASSERT_EQ(daySlots.size(), 2);
    EXPECT_EQ(daySlots[0], DaySlot(QStringLiteral("task:timed"), DaySlot::Kind::task,
                                   QStringLiteral("Task"), june(10, 14), june(10, 14), {}));
    EXPECT_TRUE(daySlots[0].isMoment());
    EXPECT_EQ(daySlots[1],
              DaySlot(QStringLiteral("focus:b"), DaySlot::Kind::focus, QStringLiteral("Focus"),
                      june(10, 23, 30), june(11, 0), DayPlan::focusColor));
}

// Three items start at 14:00. Events a and b come before task t, and a comes before b even though
// b was given first.
TEST(DayPlan, TimelineOrdersByStartThenBusyBeforeTasksThenId) {
    const Date now = june(10, 8);
    const QList<NotchEvent> events = {timedEvent("b", june(10, 14), june(10, 15)),
                                      timedEvent("a", june(10, 14), june(10, 16)),
                                      timedEvent("early", june(10, 9), june(10, 10))};
    const auto daySlots =
        DayPlan::timeline(events, {task("t", june(10, 14), true)}, {}, now, moscow());
    ASSERT_EQ(daySlots.size(), 4);
    EXPECT_EQ(daySlots[0].title, QStringLiteral("early"));
    EXPECT_EQ(daySlots[1].title, QStringLiteral("a"));
    EXPECT_EQ(daySlots[2].title, QStringLiteral("b"));
    EXPECT_EQ(daySlots[3].kind, DaySlot::Kind::task);
}

// Occurrences of a repeating event share the event's id; each must still get its own slot id.
TEST(DayPlan, RepeatingEventOccurrencesGetDistinctSlotIds) {
    const QList<NotchEvent> events = {timedEvent("daily", june(10, 9), june(10, 10)),
                                      timedEvent("daily", june(10, 13), june(10, 14))};
    const auto daySlots = DayPlan::timeline(events, {}, {}, june(10, 8), moscow());
    ASSERT_EQ(daySlots.size(), 2);
    // The id keeps the "event:" prefix plus the event id, so some extra part must tell the
    // occurrences apart.
    EXPECT_NE(daySlots[0].id, daySlots[1].id);
    EXPECT_TRUE(daySlots[0].id.startsWith(QStringLiteral("event:daily")));
}

TEST(DayPlan, TimelineFollowsADayWhoseMidnightIsSkipped) {
    // In São Paulo the clocks went from 00:00 to 01:00 on 4 November 2018: that day has 23 hours.
    const LocalCalendar saoPaulo(QStringLiteral("America/Sao_Paulo"));
    const Date noon = *saoPaulo.date(2018, 11, 4, 12);
    // With no 00:00 that day, the day starts at 01:00. The event from 23:00 the day before is
    // clipped there.
    const Date dayStart = *saoPaulo.date(2018, 11, 4, 1);
    const Date dayEnd = *saoPaulo.date(2018, 11, 5, 0);
    const NotchEvent overnight = timedEvent("late", *saoPaulo.date(2018, 11, 3, 23), noon);
    const auto daySlots = DayPlan::timeline({overnight}, {}, {}, noon, saoPaulo);
    ASSERT_EQ(daySlots.size(), 1);
    EXPECT_EQ(daySlots[0].start, dayStart);
    // Next midnight minus the 01:00 start is 23 × 3600 = 82800 s, so the day length comes from the
    // calendar, not a fixed 24 hours.
    EXPECT_EQ(dayEnd - dayStart, 23 * 3600);
    EXPECT_EQ(DayPlan::window(noon, saoPaulo),
              (DayPlan::Span{*saoPaulo.date(2018, 11, 4, 8), *saoPaulo.date(2018, 11, 4, 22)}));
}

// Only all-day events that start today are returned. One that began yesterday and still covers
// today is dropped, and timed events never pass.
TEST(DayPlan, AllDayReturnsTheEventsThatBeginToday) {
    NotchEvent today = timedEvent("today", june(10, 0), june(11, 0));
    today.isAllDay = true;
    NotchEvent sinceYesterday = timedEvent("since-yesterday", june(9, 0), june(11, 0));
    sinceYesterday.isAllDay = true;
    const NotchEvent timed = timedEvent("timed", june(10, 9), june(10, 10));
    const auto events = DayPlan::allDay({sinceYesterday, timed, today}, june(10, 12), moscow());
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].id, QStringLiteral("today"));
}

// The window runs from the later of now and 08:00 to 22:00. Only event and focus slots block,
// touching or overlapping busy slots merge, and gaps shorter than minimumFree (30 minutes, judging
// by the boundary rows) are dropped.
TEST(DayPlan, FreeSlotsBetweenNowOrEightAndTen) {
    const struct {
        Date now;
        QList<DaySlot> daySlots;
        QList<DaySlot> expected;
        const char* why;
    } cases[] = {
        {june(10, 7), {}, {freeSlot(june(10, 8), june(10, 22))}, "before 08:00: the whole window"},
        {june(10, 21, 45), {}, {}, "15 minutes left are too few"},
        {june(10, 22), {}, {}, "the evening is over"},
        {june(10, 23), {}, {}, "later still"},
        {june(10, 8),
         {slot(DaySlot::Kind::event, "a", june(10, 9), june(10, 10)),
          slot(DaySlot::Kind::event, "b", june(10, 10), june(10, 11))},
         {freeSlot(june(10, 8), june(10, 9)), freeSlot(june(10, 11), june(10, 22))},
         "touching events merge"},
        {june(10, 8),
         {slot(DaySlot::Kind::event, "a", june(10, 8, 20), june(10, 9))},
         {freeSlot(june(10, 9), june(10, 22))},
         "20 minutes before an event are too few"},
        {june(10, 8),
         {slot(DaySlot::Kind::focus, "f", june(10, 8, 30), june(10, 21, 31))},
         {freeSlot(june(10, 8), june(10, 8, 30))},
         "exactly 30 minutes are enough; 29 are not"},
        {june(10, 8),
         {slot(DaySlot::Kind::task, "t", june(10, 12), june(10, 12)),
          slot(DaySlot::Kind::free, "x", june(10, 9), june(10, 20))},
         {freeSlot(june(10, 8), june(10, 22))},
         "tasks and free daySlots block nothing"},
        {june(10, 10, 7, 30),
         {slot(DaySlot::Kind::event, "long", june(10, 6), june(10, 12)),
          slot(DaySlot::Kind::event, "inside", june(10, 9), june(10, 11))},
         {freeSlot(june(10, 12), june(10, 22))},
         "busy from before now"},
    };
    // In the 10:07:30 row, the window starts at now. The long event blocks it until 12:00, the
    // nested one adds nothing, and one slot from 12:00 to 22:00 remains.
    for (const auto& c : cases) {
        EXPECT_EQ(DayPlan::free(c.daySlots, c.now, moscow(), DayPlan::minimumFree), c.expected)
            << c.why;
    }
}

// Rounds a free slot's start up to five minutes and uses the first free-kind slot where start plus
// duration still fits. For 10:07–10:40 and 3600 s, 10:10 + 1 h = 11:10 overruns, so 11:00 in the
// next slot wins. A 1500 s block fits as 10:10–10:35.
TEST(DayPlan, ProposesABlockOnTheFiveMinuteGrid) {
    const struct {
        QList<DaySlot> free;
        double duration;
        std::optional<Date> start;
        const char* why;
    } cases[] = {
        {{freeSlot(june(10, 10, 7, 30), june(10, 22))}, 3600, june(10, 10, 10), "rounded up"},
        {{freeSlot(june(10, 10, 5), june(10, 11, 5))}, 3600, june(10, 10, 5), "on the grid stays"},
        {{freeSlot(june(10, 10, 7), june(10, 10, 40)), freeSlot(june(10, 11), june(10, 13))},
         3600,
         june(10, 11),
         "the first slot is too short after rounding"},
        {{freeSlot(june(10, 10, 7), june(10, 10, 40))}, 1500, june(10, 10, 10), "short fits"},
        {{freeSlot(june(10, 10), june(10, 10, 30))}, 3600, std::nullopt, "nothing holds it"},
        {{slot(DaySlot::Kind::event, "e", june(10, 10), june(10, 20))},
         3600,
         std::nullopt,
         "only free daySlots count"},
        {{freeSlot(june(10, 10), june(10, 20))}, 0, std::nullopt, "no length"},
        {{freeSlot(june(10, 10), june(10, 20))}, -60, std::nullopt, "negative length"},
    };
    for (const auto& c : cases) {
        const auto block = DayPlan::proposeBlock(c.free, c.duration, QStringLiteral("Фокус"),
                                                 QStringLiteral("id"));
        ASSERT_EQ(block.has_value(), c.start.has_value()) << c.why;
        if (block) {
            EXPECT_EQ(block->start, *c.start) << c.why;
            EXPECT_EQ(block->duration, c.duration) << c.why;
            EXPECT_EQ(block->id, QStringLiteral("id"));
        }
    }
    // The caller's length stands, even below the one-minute floor of stored blocks.
    const auto tiny = DayPlan::proposeBlock({freeSlot(june(10, 10), june(10, 11))}, 30,
                                            QStringLiteral("Фокус"), QStringLiteral("id"));
    ASSERT_TRUE(tiny);
    EXPECT_EQ(tiny->duration, 30);
}

// current returns a non-moment slot that contains now, and prefers an event over focus. The end is
// exclusive, so the event ending at 11:00 is not current at 11:00.
TEST(DayPlan, CurrentPrefersAnEventAndNextSkipsFreeTime) {
    const DaySlot event = slot(DaySlot::Kind::event, "event:e", june(10, 10), june(10, 11));
    const DaySlot focus = slot(DaySlot::Kind::focus, "focus:f", june(10, 9, 30), june(10, 12));
    const DaySlot moment = slot(DaySlot::Kind::task, "task:t", june(10, 10, 30), june(10, 10, 30));
    EXPECT_EQ(DayPlan::current({focus, event}, june(10, 10, 30)), event);
    EXPECT_EQ(DayPlan::current({focus, event}, june(10, 11, 30)), focus);
    EXPECT_EQ(DayPlan::current({moment}, june(10, 10, 30)), std::nullopt);
    EXPECT_EQ(DayPlan::current({event}, june(10, 11)), std::nullopt);

    const DaySlot freeTime = freeSlot(june(10, 10, 5), june(10, 12));
    const DaySlot b = slot(DaySlot::Kind::event, "event:b", june(10, 10, 30), june(10, 11));
    const DaySlot early = slot(DaySlot::Kind::task, "task:e", june(10, 10, 20), june(10, 10, 20));
    EXPECT_EQ(DayPlan::next({freeTime, b, early}, june(10, 10)), early) << "a task moment counts";
    // Both start at 10:30, and "event:b" sorts before "task:t", so b is returned.
    EXPECT_EQ(DayPlan::next({moment, b}, june(10, 10)), b) << "a tie goes to the smaller id";
    EXPECT_EQ(DayPlan::next({event}, june(10, 10)), std::nullopt) << "strictly after";
    EXPECT_EQ(DayPlan::next({freeTime}, june(10, 10)), std::nullopt);
}

// An end before the start is raised to the start, so the duration is 0 rather than negative.
// kindFromRawValue matches case-sensitively and returns nothing otherwise.
TEST(DaySlot, EndNeverBeforeStart) {
    const DaySlot backwards = slot(DaySlot::Kind::event, "e", 100, 50);
    EXPECT_EQ(backwards.end, 100);
    EXPECT_EQ(backwards.duration(), 0);
    EXPECT_EQ(DaySlot::kindFromRawValue(QStringLiteral("focus")), DaySlot::Kind::focus);
    EXPECT_FALSE(DaySlot::kindFromRawValue(QStringLiteral("Focus")));
}
