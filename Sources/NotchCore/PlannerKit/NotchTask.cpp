/*
 * Derives what the planner shows for a task from its due date measured against `now` through the
 * local calendar: whether it is overdue, a priority mark, and a due label that names yesterday and
 * tomorrow and adds the time only for timed tasks.
 */
#include "NotchCore/PlannerKit/NotchTask.h"

#include "NotchCore/Support/Format.h"
#include "NotchCore/Support/L10n.h"

namespace quillmere {

bool NotchTask::isOverdue(Date now, const LocalCalendar& calendar) const {
    if (isCompleted || !due) {
        return false;
    }
    if (hasTime) {
        return *due < now;
    }
    // For a date-only task the calendar-day difference decides: due yesterday is overdue, due
    // today is not; no day count means not overdue.
    const auto days = calendar.daysBetween(now, *due);
    return days && *days < 0;
}

std::optional<QString> NotchTask::priorityMark() const {
    // The bands are 1 to 4, 5, and 6 to 9; 0 and any value outside 1 to 9 get no mark.
    if (priority >= 1 && priority <= 4) {
        return QStringLiteral("!!!");
    }
    if (priority == 5) {
        return QStringLiteral("!!");
    }
    if (priority >= 6 && priority <= 9) {
        return QStringLiteral("!");
    }
    return std::nullopt;
}

std::optional<QString> NotchTask::dueLabel(Date now, const LocalCalendar& calendar) const {
    if (!due) {
        return std::nullopt;
    }
    const auto days = calendar.daysBetween(now, *due);
    const QString dayMonth = Format::dayMonth(*due);
    if (!hasTime) {
        // When the calendar gives no day count, none of these comparisons hold, so the label falls
        // through to day and month.
        if (days == 0) {
            return std::nullopt;
        }
        if (days == -1) {
            return L10n::text(QStringLiteral("planner.due.yesterday"), QStringLiteral("вчера"));
        }
        if (days == 1) {
            return L10n::text(QStringLiteral("planner.due.tomorrow"), QStringLiteral("завтра"));
        }
        return dayMonth;
    }
    const QString time = Format::hm(*due);
    if (days == 0) {
        return time;
    }
    if (days == -1) {
        return L10n::format(QStringLiteral("planner.due.yesterdayAt"), QStringLiteral("вчера, %1"),
                            {time});
    }
    if (days == 1) {
        return L10n::format(QStringLiteral("planner.due.tomorrowAt"), QStringLiteral("завтра, %1"),
                            {time});
    }
    return L10n::format(QStringLiteral("planner.due.dateAt"), QStringLiteral("%1, %2"),
                        {dayMonth, time});
}

} // namespace quillmere
