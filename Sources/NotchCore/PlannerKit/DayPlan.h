#pragma once

#include "NotchCore/CalendarKit/NotchEvent.h"
#include "NotchCore/PlannerKit/DaySlot.h"
#include "NotchCore/PlannerKit/FocusBlock.h"
#include "NotchCore/PlannerKit/NotchTask.h"
#include "NotchCore/PlannerKit/TaskSection.h"
#include "NotchCore/Support/LocalCalendar.h"

#include <QList>

#include <optional>

namespace quillmere {

// The planner's pure planning rules: task sections, today's timeline, free time and booking a
// focus block. Nothing here reads a clock or keeps state; `now` and the calendar come in.
class DayPlan {
public:
    static constexpr int dayStartHour = 8;
    static constexpr int dayEndHour = 22;
    static constexpr double minimumFree = 1800;
    static constexpr double defaultEventDuration = 900;
    static constexpr double blockStep = 300;
    static constexpr NotchColor focusColor{0.25, 0.6, 0.98};
    static constexpr NotchColor freeColor{0.3, 0.85, 0.39};

    struct Span {
        Date start = 0;
        Date end = 0;
        friend bool operator==(const Span&, const Span&) = default;
    };

    // The open tasks grouped into overdue, today, later and undated, most pressing first in
    // each; empty sections are left out.
    static QList<TaskSection> sections(const QList<NotchTask>& tasks, Date now,
                                       const LocalCalendar& calendar);

    // Today's timed events, timed open tasks due today and focus blocks, clipped to the day and
    // sorted by start (events and blocks before a task at the same moment, then by id).
    static QList<DaySlot> timeline(const QList<NotchEvent>& events, const QList<NotchTask>& tasks,
                                   const QList<FocusBlock>& blocks, Date now,
                                   const LocalCalendar& calendar);

    // Today's all-day events (those that begin today), in their given order.
    static QList<NotchEvent> allDay(const QList<NotchEvent>& events, Date now,
                                    const LocalCalendar& calendar);

    // 08:00 to 22:00 of the day of `t`.
    static std::optional<Span> window(Date t, const LocalCalendar& calendar);

    // The free stretches of at least `minimum` seconds between the later of `now` and 08:00 and
    // 22:00, around the busy slots (events and focus blocks).
    static QList<DaySlot> free(const QList<DaySlot>& daySlots, Date now,
                               const LocalCalendar& calendar, double minimum);

    // The event going on at `t` (the first in list order), else an ongoing focus block.
    static std::optional<DaySlot> current(const QList<DaySlot>& daySlots, Date t);

    // The slot other than free time that starts soonest after `t` (the smaller id on a tie).
    static std::optional<DaySlot> next(const QList<DaySlot>& daySlots, Date t);

    // A block of `duration` seconds in the first free slot that holds it once its start is
    // rounded up to the 5-minute grid.
    static std::optional<FocusBlock> proposeBlock(const QList<DaySlot>& freeSlots, double duration,
                                                  const QString& title, const QString& id);

private:
    static void sort(QList<NotchTask>& tasks, TaskBucket bucket);
    static QList<Span> merge(QList<Span> spans);
    static void append(QList<DaySlot>& list, Date from, Date to, double minimum);
};

} // namespace quillmere
