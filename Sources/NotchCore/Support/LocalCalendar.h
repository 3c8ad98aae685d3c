#pragma once

#include "NotchCore/Support/Date.h"

#include <QString>

#include <unicode/uversion.h>

#include <memory>
#include <optional>

U_NAMESPACE_BEGIN
class TimeZone;
U_NAMESPACE_END

namespace quillmere {

// Gregorian calendar arithmetic in one explicit time zone, through ICU. Days are calendar days of
// that zone, so a day may be 23 or 25 hours long and may even start after midnight, when the
// clocks skip midnight itself. Where a wall time does not exist (a daylight-saving gap) the next
// existing time is taken; where it occurs twice, the first. Every operation is const and safe to
// call from several threads. Operations that cannot compute an answer (a date that is not finite,
// fields out of range) return nothing.
class LocalCalendar {
public:
    // The wall-clock fields of an instant in this calendar's zone.
    struct Components {
        int year = 0;
        int month = 0; // 1...12
        int day = 0;   // 1...31
        int hour = 0;
        int minute = 0;
        int second = 0;
        int weekday = 0; // 1 = Sunday ... 7 = Saturday

        friend bool operator==(const Components&, const Components&) = default;
    };

    // A calendar in the zone with this IANA id ("Europe/Moscow"). An id that ICU does not know
    // gives a calendar in UTC; `isKnownZone` tells.
    explicit LocalCalendar(const QString& zoneId);

    // The calendar of the user's zone (the process's default zone).
    static LocalCalendar current();

    QString zoneId() const;
    bool isKnownZone() const;

    std::optional<Components> components(Date date) const;

    // The instant of a wall-clock time; fields out of range roll over (day 32 is the next month's
    // first). Gaps and repeated times resolve as described above.
    std::optional<Date> date(int year, int month, int day, int hour = 0, int minute = 0,
                             int second = 0) const;

    // The first instant of the day that holds `date`.
    std::optional<Date> startOfDay(Date date) const;

    // The same wall-clock time `days` calendar days later (earlier when negative).
    std::optional<Date> addingDays(Date date, int days) const;

    // The first instant of the day after the one that holds `date`.
    std::optional<Date> startOfNextDay(Date date) const;

    // `hour`:`minute`:`second` of the day that holds `date`.
    std::optional<Date> atTime(Date date, int hour, int minute = 0, int second = 0) const;

    // Whole calendar days from the day of `from` to the day of `to`; negative when `to` lies on
    // an earlier day.
    std::optional<int> daysBetween(Date from, Date to) const;

    bool isSameDay(Date a, Date b) const;

    // 1 = Sunday ... 7 = Saturday.
    std::optional<int> weekday(Date date) const;

private:
    std::shared_ptr<const icu::TimeZone> zone_;
};

} // namespace quillmere
