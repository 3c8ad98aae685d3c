#pragma once

namespace quillmere {

// The calendar permission as the calendar service reports it; `unknown` until the first
// report and again while the calendar folder is missing.
enum class CalendarAccess { unknown, granted, denied };

} // namespace quillmere
