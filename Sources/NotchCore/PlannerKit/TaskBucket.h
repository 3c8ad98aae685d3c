#pragma once

#include <QString>

#include <array>
#include <optional>

namespace quillmere {

// The sections of the tasks tab, in display order.
enum class TaskBucket { overdue, today, later, undated };

inline constexpr std::array<TaskBucket, 4> allTaskBuckets = {
    TaskBucket::overdue, TaskBucket::today, TaskBucket::later, TaskBucket::undated};

// "overdue", "today", "later", "undated".
QString rawValue(TaskBucket bucket);
// Exactly the four raw values, case-sensitive.
std::optional<TaskBucket> taskBucketFromRawValue(const QString& raw);
// The section's localized title.
QString title(TaskBucket bucket);

} // namespace quillmere
