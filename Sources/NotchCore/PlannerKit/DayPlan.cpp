/*
 * Builds the planner's view of one day. sections groups open tasks into ordered buckets. timeline
 * turns events, timed tasks and focus blocks into slots within the calendar day. free finds the
 * gaps between busy slots inside the daily window, current and next pick slots around a moment,
 * and proposeBlock places a block in the first free slot that holds it. Ids prefixed by kind give
 * every sort a final tie-break.
 */
#include "NotchCore/PlannerKit/DayPlan.h"

#include "NotchCore/PlannerKit/UnicodeOrder.h"
#include "NotchCore/Support/L10n.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace quillmere {

namespace {

// A due date as a sort key with a total order: a date that is not a number sorts last instead
// of breaking the sort.
double dueKey(const NotchTask& task) {
    // A task with no due date gets the same infinite key as one whose date is NaN.
    if (!task.due || std::isnan(*task.due)) {
        return std::numeric_limits<double>::infinity();
    }
    return *task.due;
}

// Whole seconds since 2001, cut toward zero, as free-slot ids carry them.
QString wholeSeconds(Date date) {
    constexpr double limit = 9.0e15;
    // Non-finite dates and magnitudes beyond 9e15 give "0", which keeps the cast within qint64's
    // range; otherwise 12.9 gives "12" and -1.7 gives "-1".
    if (!std::isfinite(date) || std::fabs(date) > limit) {
        return QStringLiteral("0");
    }
    return QString::number(static_cast<qint64>(std::trunc(date)));
}

DaySlot freeSlot(Date from, Date to) {
    // The id is the slot's start in whole seconds, for example "free:3600".
    return DaySlot(QStringLiteral("free:") + wholeSeconds(from), DaySlot::Kind::free,
                   L10n::text(QStringLiteral("planner.free"), QStringLiteral("Свободно")), from, to,
                   DayPlan::freeColor);
}

} // namespace

// MARK: Task sections

QList<TaskSection> DayPlan::sections(const QList<NotchTask>& tasks, Date now,
                                     const LocalCalendar& calendar) {
    std::map<TaskBucket, QList<NotchTask>> buckets;
    for (const NotchTask& task : tasks) {
        if (task.isCompleted) {
            continue;
        }
        // The tests run in this order: no due date, then overdue, then the same day as now. A task
        // that isOverdue and is also due today lands in overdue, and everything else is later.
        TaskBucket bucket = TaskBucket::later;
        if (!task.due) {
            bucket = TaskBucket::undated;
        } else if (task.isOverdue(now, calendar)) {
            bucket = TaskBucket::overdue;
        } else if (calendar.isSameDay(*task.due, now)) {
            bucket = TaskBucket::today;
        }
        buckets[bucket].append(task);
    }
    QList<TaskSection> out;
    // Sections follow allTaskBuckets' order, and a bucket with no task yields no section.
    for (TaskBucket bucket : allTaskBuckets) {
        auto found = buckets.find(bucket);
        if (found == buckets.end()) {
            continue;
        }
        sort(found->second, bucket);
        out.append(TaskSection{bucket, found->second});
    }
    return out;
}

void DayPlan::sort(QList<NotchTask>& tasks, TaskBucket bucket) {
    // Overdue and later sort by due date first. Today puts timed tasks before untimed ones and
    // orders timed ones by due. Every bucket then falls back to rank, title in Unicode order, and
    // id.
    const auto before = [bucket](const NotchTask& a, const NotchTask& b) {
        switch (bucket) {
        case TaskBucket::overdue:
        case TaskBucket::later:
            if (dueKey(a) != dueKey(b)) {
                return dueKey(a) < dueKey(b);
            }
            break;
        case TaskBucket::today:
            if (a.hasTime != b.hasTime) {
                return a.hasTime;
            }
            // Two tasks without a time are not ordered by their due dates.
            if (a.hasTime && dueKey(a) != dueKey(b)) {
                return dueKey(a) < dueKey(b);
            }
            break;
        case TaskBucket::undated:
            break;
        }
        if (a.rank() != b.rank()) {
            return a.rank() < b.rank();
        }
        if (const int byTitle = UnicodeOrder::compare(a.title, b.title); byTitle != 0) {
            return byTitle < 0;
        }
        return UnicodeOrder::less(a.id, b.id);
    };
    std::stable_sort(tasks.begin(), tasks.end(), before);
}

// MARK: Timeline

QList<DaySlot> DayPlan::timeline(const QList<NotchEvent>& events, const QList<NotchTask>& tasks,
                                 const QList<FocusBlock>& blocks, Date now,
                                 const LocalCalendar& calendar) {
    const auto dayStart = calendar.startOfDay(now);
    const auto dayEnd = dayStart ? calendar.startOfNextDay(*dayStart) : std::nullopt;
    // No slots are made when the calendar cannot place the day's start or the next day's start.
    if (!dayStart || !dayEnd) {
        return {};
    }
    QList<DaySlot> daySlots;
    const auto clipped = [&](Date start, Date end) -> std::optional<Span> {
        const Date from = std::max(start, *dayStart);
        const Date to = std::min(end, *dayEnd);
        // The negated comparison also yields no span when a bound is NaN.
        if (!(to > from)) {
            return std::nullopt;
        }
        return Span{from, to};
    };

    for (const NotchEvent& event : events) {
        if (event.isAllDay) {
            continue;
        }
        // An event with no end, or with an end not after its start, runs for defaultEventDuration
        // from its start.
        const Date end =
            event.end && *event.end > event.start ? *event.end : event.start + defaultEventDuration;
        if (const auto span = clipped(event.start, end)) {
            // Occurrences of a repeating event share the event's id; the slot id must not.
            daySlots.append(DaySlot(QStringLiteral("event:") + event.occurrenceID(),
                                    DaySlot::Kind::event, event.title, span->start, span->end,
                                    event.color));
        }
    }
    for (const NotchTask& task : tasks) {
        if (task.isCompleted || !task.hasTime || !task.due) {
            continue;
        }
        const Date due = *task.due;
        // A timed task becomes a zero-length slot at its due moment and must lie in [dayStart,
        // dayEnd); it is not clipped.
        if (*dayStart <= due && due < *dayEnd) {
            daySlots.append(DaySlot(QStringLiteral("task:") + task.id, DaySlot::Kind::task,
                                    task.title, due, due, task.color));
        }
    }
    for (const FocusBlock& block : blocks) {
        if (const auto span = clipped(block.start, block.end())) {
            daySlots.append(DaySlot(QStringLiteral("focus:") + block.id, DaySlot::Kind::focus,
                                    block.title, span->start, span->end, focusColor));
        }
    }

    // Slots are ordered by start; at the same start, any other kind comes before a task, and the
    // id breaks the remaining ties.
    std::stable_sort(daySlots.begin(), daySlots.end(), [](const DaySlot& a, const DaySlot& b) {
        if (a.start != b.start) {
            return a.start < b.start;
        }
        const bool aTask = a.kind == DaySlot::Kind::task;
        const bool bTask = b.kind == DaySlot::Kind::task;
        if (aTask != bTask) {
            return bTask;
        }
        return UnicodeOrder::less(a.id, b.id);
    });
    return daySlots;
}

QList<NotchEvent> DayPlan::allDay(const QList<NotchEvent>& events, Date now,
                                  const LocalCalendar& calendar) {
    QList<NotchEvent> out;
    for (const NotchEvent& event : events) {
        if (event.isAllDay && calendar.isSameDay(event.start, now)) {
            out.append(event);
        }
    }
    return out;
}

// MARK: Free time

std::optional<DayPlan::Span> DayPlan::window(Date t, const LocalCalendar& calendar) {
    const auto start = calendar.atTime(t, dayStartHour);
    const auto end = calendar.atTime(t, dayEndHour);
    // No window exists when either hour cannot be placed on t's day or the end is not after the
    // start.
    if (!start || !end || !(*end > *start)) {
        return std::nullopt;
    }
    return Span{*start, *end};
}

QList<DaySlot> DayPlan::free(const QList<DaySlot>& daySlots, Date now,
                             const LocalCalendar& calendar, double minimum) {
    const auto day = window(now, calendar);
    if (!day) {
        return {};
    }
    // The search starts at now or at the window's start, whichever is later, and yields nothing
    // once the window is over.
    const Date from = std::max(now, day->start);
    if (!(day->end > from)) {
        return {};
    }
    QList<Span> busy;
    for (const DaySlot& slot : daySlots) {
        // Only busy slots overlapping [from, window end) count, clipped to it; a zero-length span
        // is later dropped by merge.
        if (slot.isBusy() && slot.end > from && slot.start < day->end) {
            busy.append(Span{std::max(slot.start, from), std::min(slot.end, day->end)});
        }
    }
    QList<DaySlot> out;
    Date cursor = from;
    // Example: window 9:00–18:00, now 10:00, busy 11:00–12:00 and 11:30–13:00, minimum 30 minutes.
    // The busy slots merge into 11:00–13:00, giving free 10:00–11:00 here and 13:00–18:00 after
    // the loop.
    for (const Span& span : merge(busy)) {
        if (span.start > cursor && span.start - cursor >= minimum) {
            out.append(freeSlot(cursor, span.start));
        }
        cursor = std::max(cursor, span.end);
    }
    append(out, cursor, day->end, minimum);
    return out;
}

QList<DayPlan::Span> DayPlan::merge(QList<Span> spans) {
    // Empty and reversed spans, and those with NaN bounds, are removed before sorting.
    spans.removeIf([](const Span& span) { return !(span.end > span.start); });
    std::stable_sort(spans.begin(), spans.end(),
                     [](const Span& a, const Span& b) { return a.start < b.start; });
    QList<Span> out;
    for (const Span& span : spans) {
        // Overlapping or touching spans are joined, so [9,10] and [10,11] become [9,11]; only a
        // start strictly after the last end opens a new span.
        if (out.isEmpty() || span.start > out.last().end) {
            out.append(span);
        } else {
            out.last().end = std::max(out.last().end, span.end);
        }
    }
    return out;
}

void DayPlan::append(QList<DaySlot>& list, Date from, Date to, double minimum) {
    if (to - from >= minimum) {
        list.append(freeSlot(from, to));
    }
}

// MARK: Now and next

std::optional<DaySlot> DayPlan::current(const QList<DaySlot>& daySlots, Date t) {
    std::optional<DaySlot> firstBlock;
    for (const DaySlot& slot : daySlots) {
        // An ongoing event wins over other busy slots wherever it stands; otherwise the first
        // ongoing busy slot in list order is returned.
        if (!slot.isBusy() || !slot.isOngoing(t)) {
            continue;
        }
        if (slot.kind == DaySlot::Kind::event) {
            return slot;
        }
        if (!firstBlock) {
            firstBlock = slot;
        }
    }
    return firstBlock;
}

std::optional<DaySlot> DayPlan::next(const QList<DaySlot>& daySlots, Date t) {
    std::optional<DaySlot> best;
    for (const DaySlot& slot : daySlots) {
        if (slot.kind == DaySlot::Kind::free || !(slot.start > t)) {
            continue;
        }
        // The earliest start wins, and equal starts go to the smaller id in Unicode order, so the
        // result does not depend on list order.
        if (!best || slot.start < best->start ||
            (slot.start == best->start && UnicodeOrder::less(slot.id, best->id))) {
            best = slot;
        }
    }
    return best;
}

// MARK: Booking

std::optional<FocusBlock> DayPlan::proposeBlock(const QList<DaySlot>& freeSlots, double duration,
                                                const QString& title, const QString& id) {
    if (!(duration > 0)) {
        return std::nullopt;
    }
    for (const DaySlot& slot : freeSlots) {
        if (slot.kind != DaySlot::Kind::free) {
            continue;
        }
        // The start rounds up to a multiple of blockStep; for example, a step of 900 rounds 1000
        // up to 1800. The first free slot in list order that still holds the whole duration after
        // rounding is used.
        const Date start = std::ceil(slot.start / blockStep) * blockStep;
        if (start + duration <= slot.end) {
            FocusBlock block(id, title, start, duration);
            // The caller's length stands as given; the one-minute floor is for stored blocks.
            block.duration = duration;
            return block;
        }
    }
    return std::nullopt;
}

} // namespace quillmere
