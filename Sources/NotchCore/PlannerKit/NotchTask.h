#pragma once

#include "NotchCore/Support/Date.h"
#include "NotchCore/Support/LocalCalendar.h"
#include "NotchCore/Support/NotchColor.h"

#include <QString>

#include <optional>

namespace quillmere {

// One open reminder as the planner shows it.
struct NotchTask {
    QString id;    // the reminder's identifier in its store
    QString title; // trimmed; never empty once the reminder service built it
    std::optional<Date> due;
    bool hasTime = false; // the due date carries a time of day; false without `due`
    bool isCompleted = false;
    int priority = 0; // 0 none, 1 highest ... 9 lowest
    NotchColor color;
    QString listTitle;        // empty when the reminder has no list
    bool isRepeating = false; // a series: it cannot be checked off here

    // A task with a time is overdue once its time has passed; one without a time only from the
    // day after its due day. Completed or undated tasks never are.
    bool isOverdue(Date now, const LocalCalendar& calendar) const;

    // The priority as an ordering key: 1...9 as they are, everything else 10 (after them all).
    int rank() const { return priority >= 1 && priority <= 9 ? priority : 10; }

    // "!!!" for high, "!!" for medium, "!" for low priority; none without a priority.
    std::optional<QString> priorityMark() const;

    // When the task is due, relative to `now`: "завтра", "вчера, 18:00", "14:30"...; none for an
    // undated task or one due today without a time.
    std::optional<QString> dueLabel(Date now, const LocalCalendar& calendar) const;

    friend bool operator==(const NotchTask&, const NotchTask&) = default;
};

} // namespace quillmere
