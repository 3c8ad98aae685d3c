#pragma once

namespace quillmere {

// The reminders permission as the reminder service reports it; `unknown` until the first
// report and again while the calendar folder is missing.
enum class ReminderAccess { unknown, granted, denied };

} // namespace quillmere
