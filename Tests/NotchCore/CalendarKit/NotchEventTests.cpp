/*
 * Tests when a NotchEvent counts as ongoing, that its equality compares every field, that each
 * occurrence gets its own id, and how CalendarColor reads stored colour text. Times come from the
 * shared Moscow calendar, which has no daylight saving, so each wall time maps to exactly one
 * instant.
 */
#include "Moscow.h"
#include "NotchCore/CalendarKit/CalendarColor.h"
#include "NotchCore/CalendarKit/NotchEvent.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace quillmere;
using test::moscow;

namespace {

// The result is dereferenced unchecked because every June 2024 wall time exists in Moscow.
Date at(int day, int hour, int minute = 0, int second = 0) {
    return *moscow.date(2024, 6, day, hour, minute, second);
}

// Every event built here has the same id, title and colour and no conference link, so each case
// differs only in its times and the all-day flag.
NotchEvent event(Date start, std::optional<Date> end, bool allDay = false) {
    return NotchEvent{QStringLiteral("e1"),
                      QStringLiteral("Meeting"),
                      start,
                      end,
                      allDay,
                      NotchColor{0.1, 0.2, 0.3},
                      std::nullopt};
}

} // namespace

// An all-day event is ongoing for the whole local day of its start and no later, whatever its end.
// A timed event is ongoing from its start up to, but not including, its end. A missing or
// zero-length end is never ongoing.
TEST(NotchEvent, IsOngoingFromStartUpToTheEnd) {
    const struct {
        NotchEvent event;
        Date t;
        bool ongoing;
        const char* why;
    } cases[] = {
        {event(at(10, 0), std::nullopt, true), at(10, 0), true, "all-day, today at 00:00"},
        {event(at(10, 0), std::nullopt, true), at(10, 23, 59), true, "all-day, today at 23:59"},
        {event(at(10, 0), std::nullopt, true), at(11, 0), false, "all-day, tomorrow"},
        {event(at(11, 0), at(12, 0), true), at(10, 12), false, "all-day tomorrow, today"},
        {event(at(10, 0), at(13, 0), true), at(11, 12), false, "only the first day counts"},
        {event(at(10, 10), at(10, 11)), at(10, 10), true, "the start counts"},
        {event(at(10, 10), at(10, 11)), at(10, 10, 59, 59), true, "a second before the end"},
        {event(at(10, 10), at(10, 11)), at(10, 11), false, "the end does not count"},
        {event(at(10, 10), at(10, 11)), at(10, 9, 59, 59), false, "before the start"},
        {event(at(10, 10), at(10, 10)), at(10, 10), false, "an end equal to the start"},
        {event(at(10, 10), std::nullopt), at(10, 10), false, "no end"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.event.isOngoing(c.t, moscow), c.ongoing) << c.why;
    }
}

TEST(NotchEvent, EqualityCoversEveryField) {
    const NotchEvent base = event(at(10, 10), at(10, 11));
    NotchEvent other = base;
    EXPECT_EQ(base, other);
    // Moving blue by one representable step breaks equality, so colours are compared exactly, with
    // no tolerance.
    other.color.blue = std::nextafter(other.color.blue, 1.0);
    EXPECT_NE(base, other);
    other = base;
    other.conferenceURL = QUrl(QStringLiteral("https://meet.example.com/abc"));
    EXPECT_NE(base, other);
    other = base;
    other.end.reset();
    EXPECT_NE(base, other);
}

// Two occurrences sharing one id but starting at different times get different occurrence ids.
// Each is stable across calls and begins with the event id.
TEST(NotchEvent, OccurrencesOfARepeatingEventHaveTheirOwnIds) {
    const NotchEvent monday = event(at(10, 10), at(10, 11));
    NotchEvent tuesday = monday;
    tuesday.start = at(11, 10);
    ASSERT_EQ(monday.id, tuesday.id);
    EXPECT_NE(monday.occurrenceID(), tuesday.occurrenceID());
    EXPECT_EQ(monday.occurrenceID(), monday.occurrenceID());
    EXPECT_TRUE(monday.occurrenceID().startsWith(monday.id));
}

// Absent, empty or unparseable text falls back to violet. Eight-digit hex is read with alpha last,
// and the alpha is dropped. Surrounding spaces are ignored, and named colours are accepted.
TEST(CalendarColor, ReadsTheStoredColourOrFallsBackToViolet) {
    const NotchColor violet{0.66, 0.42, 0.98};
    const struct {
        std::optional<QString> text;
        NotchColor expected;
    } cases[] = {
        {std::nullopt, violet},
        {QString(), violet},
        {QStringLiteral("no colour"), violet},
        {QStringLiteral("#FF0000"), {1, 0, 0}},
        {QStringLiteral("#00ff00CC"), {0, 1, 0}}, // alpha last, as calendar stores write it
        {QStringLiteral(" #0000FF "), {0, 0, 1}},
        {QStringLiteral("white"), {1, 1, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CalendarColor::of(c.text), c.expected) << c.text.value_or("(none)").toStdString();
    }
    EXPECT_EQ(CalendarColor::defaultColor, violet);
}
