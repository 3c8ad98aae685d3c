#pragma once

#include <QDateTime>

namespace quillmere {

// A point in time as seconds since 2001-01-01 00:00:00 UTC. This is the form every stored file and
// every record uses; calendar arithmetic on it goes through LocalCalendar.
using Date = double;

namespace DateTime {

// Seconds between the Unix epoch and the reference date.
inline constexpr double referenceOffset = 978307200.0;

// A date far in the past, before anything the application records.
inline constexpr Date distantPast = -63114076800.0;

inline Date fromUnix(double unixSeconds) {
    return unixSeconds - referenceOffset;
}
inline double toUnix(Date date) {
    return date + referenceOffset;
}

Date fromQDateTime(const QDateTime& value);
QDateTime toQDateTime(Date date);

} // namespace DateTime
} // namespace quillmere
