#pragma once

#include "NotchCore/PlannerKit/NotchTask.h"
#include "NotchCore/PlannerKit/TaskBucket.h"

#include <QList>

namespace quillmere {

// One section of the tasks tab: a bucket and its tasks in display order.
struct TaskSection {
    TaskBucket bucket = TaskBucket::undated;
    QList<NotchTask> tasks;

    QString id() const { return rawValue(bucket); }

    friend bool operator==(const TaskSection&, const TaskSection&) = default;
};

} // namespace quillmere
