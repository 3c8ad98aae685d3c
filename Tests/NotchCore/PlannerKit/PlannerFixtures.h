/*
 * Builders shared by the planner tests: one Moscow calendar, a june() time maker, and task and
 * event factories that fill only the fields these tests read.
 */
#pragma once

#include "NotchCore/CalendarKit/NotchEvent.h"
#include "NotchCore/PlannerKit/FocusBlock.h"
#include "NotchCore/PlannerKit/NotchTask.h"
#include "NotchCore/Support/LocalCalendar.h"

// Small builders for the planner tests; every time is Moscow time on June 2024 days.
namespace quillmere::test {

inline const LocalCalendar& moscow() {
    // The function-local static builds the calendar once, on first use, and every test shares it.
    static const LocalCalendar calendar(QStringLiteral("Europe/Moscow"));
    return calendar;
}

inline Date june(int day, int hour, int minute = 0, int second = 0) {
    // The optional is dereferenced unchecked, so callers pass only times that exist in Moscow.
    return *moscow().date(2024, 6, day, hour, minute, second);
}

inline NotchTask task(const char* id, std::optional<Date> due, bool hasTime, int priority = 0,
                      const char* title = "Task") {
    NotchTask out;
    out.id = QString::fromUtf8(id);
    out.title = QString::fromUtf8(title);
    out.due = due;
    out.hasTime = hasTime;
    out.priority = priority;
    return out;
}

inline NotchEvent timedEvent(const char* id, Date start, std::optional<Date> end) {
    NotchEvent out;
    out.id = QString::fromUtf8(id);
    // The title repeats the id, and the ordering test reads it back through DaySlot::title.
    out.title = QString::fromUtf8(id);
    out.start = start;
    out.end = end;
    return out;
}

} // namespace quillmere::test
