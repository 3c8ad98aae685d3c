/*
 * Names the four task sections: a fixed lowercase raw value for storing and parsing, and a
 * localized title looked up by key with Russian text passed beside it.
 */
#include "NotchCore/PlannerKit/TaskBucket.h"

#include "NotchCore/Support/L10n.h"

namespace quillmere {

QString rawValue(TaskBucket bucket) {
    switch (bucket) {
    case TaskBucket::overdue:
        return QStringLiteral("overdue");
    case TaskBucket::today:
        return QStringLiteral("today");
    case TaskBucket::later:
        return QStringLiteral("later");
    case TaskBucket::undated:
        return QStringLiteral("undated");
    }
    // Reached only for a value outside the four enumerators; its empty name matches no bucket when
    // parsed.
    return {};
}

std::optional<TaskBucket> taskBucketFromRawValue(const QString& raw) {
    // Parsing through rawValue keeps it in step with the names; the match is exact, so "Today"
    // finds nothing.
    for (TaskBucket bucket : allTaskBuckets) {
        if (rawValue(bucket) == raw) {
            return bucket;
        }
    }
    return std::nullopt;
}

QString title(TaskBucket bucket) {
    switch (bucket) {
    case TaskBucket::overdue:
        return L10n::text(QStringLiteral("planner.bucket.overdue"), QStringLiteral("Просрочено"));
    case TaskBucket::today:
        return L10n::text(QStringLiteral("planner.bucket.today"), QStringLiteral("Сегодня"));
    case TaskBucket::later:
        return L10n::text(QStringLiteral("planner.bucket.later"), QStringLiteral("Дальше"));
    case TaskBucket::undated:
        return L10n::text(QStringLiteral("planner.bucket.undated"), QStringLiteral("Без срока"));
    }
    return {};
}

} // namespace quillmere
