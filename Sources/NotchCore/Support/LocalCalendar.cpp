/*
 * Answers wall-clock questions about instants in one time zone by converting between the
 * application's Date and ICU's millisecond UDate and round-tripping through a Gregorian calendar
 * kept per thread. Each public operation gets that calendar from calendarIn, reads fields with
 * fieldsOf, changes some of them, and turns them back into an instant with resolve. An ICU failure
 * or an unusable date on either side gives nullopt. The calendar belongs to the thread, not to the
 * object, so an operation's set and get calls must follow each other without another operation on
 * the same thread in between.
 */
#include "NotchCore/Support/LocalCalendar.h"

#include "NotchCore/Support/IcuText.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <cmath>

namespace quillmere {

namespace {

// Beyond this ICU refuses to compute; far outside anything the application stores.
constexpr double maxMagnitude = 1.0e14; // seconds, about three million years

// Both inputs and results pass through here, so a lenient rollover that lands far out also gives
// nothing.
bool usable(Date date) {
    return std::isfinite(date) && std::fabs(date) < maxMagnitude;
}

// ICU counts milliseconds since the Unix epoch, so a Date goes through Unix seconds and is scaled
// by 1000; fromUDate undoes exactly this.
UDate toUDate(Date date) {
    return DateTime::toUnix(date) * 1000.0;
}

Date fromUDate(UDate value) {
    return DateTime::fromUnix(value / 1000.0);
}

// The calendar one operation works in. Making an ICU calendar costs far more than the arithmetic
// asked of it, and callers ask in loops over thousands of items; ICU calendars keep mutable state,
// so each thread keeps its own, made again when asked for another zone. Every operation sets the
// time or clears the fields first, so nothing carries over from the last one.
icu::Calendar* calendarIn(const std::shared_ptr<const icu::TimeZone>& zone) {
    struct Kept {
        std::shared_ptr<const icu::TimeZone> zone; // held so that its address is not reused
        std::unique_ptr<icu::Calendar> calendar;
    };
    thread_local Kept kept;
    // Zones are compared by shared_ptr identity, not by id: two LocalCalendar objects for the same
    // id, used in turn on one thread, rebuild the calendar each time.
    if (kept.zone != zone || !kept.calendar) {
        // Dropped before building, so a failed construction never leaves the old zone's calendar
        // paired with the new zone; the next call tries again because the calendar is empty.
        kept.calendar.reset();
        kept.zone = zone;
        UErrorCode status = U_ZERO_ERROR;
        auto calendar =
            std::make_unique<icu::GregorianCalendar>(*zone, icu::Locale::getRoot(), status);
        if (U_FAILURE(status)) {
            return nullptr;
        }
        // Lenient, so fields out of range roll over: day 32 of month 0 resolves to February 1.
        // addingDays and startOfNextDay rely on this.
        calendar->setLenient(true);
        calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
        calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
        kept.calendar = std::move(calendar);
    }
    return kept.calendar.get();
}

struct Fields {
    int year;
    int month; // 0-based, as ICU counts
    int day;
    int hour;
    int minute;
    int second;
    int millisecond;
};

std::optional<Fields> fieldsOf(icu::Calendar& calendar, Date date) {
    if (!usable(date)) {
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(toUDate(date), status);
    Fields out{};
    // The extended year runs on through year 0 and negative years with no era field, so resolve
    // can set the same value back.
    out.year = calendar.get(UCAL_EXTENDED_YEAR, status);
    out.month = calendar.get(UCAL_MONTH, status);
    out.day = calendar.get(UCAL_DATE, status);
    out.hour = calendar.get(UCAL_HOUR_OF_DAY, status);
    out.minute = calendar.get(UCAL_MINUTE, status);
    out.second = calendar.get(UCAL_SECOND, status);
    out.millisecond = calendar.get(UCAL_MILLISECOND, status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return out;
}

std::optional<Date> resolve(icu::Calendar& calendar, const Fields& fields) {
    // Without clear, fields from the previous operation's time could take part in resolving this
    // one.
    calendar.clear();
    calendar.set(UCAL_EXTENDED_YEAR, fields.year);
    calendar.set(UCAL_MONTH, fields.month);
    calendar.set(UCAL_DATE, fields.day);
    calendar.set(UCAL_HOUR_OF_DAY, fields.hour);
    calendar.set(UCAL_MINUTE, fields.minute);
    calendar.set(UCAL_SECOND, fields.second);
    calendar.set(UCAL_MILLISECOND, fields.millisecond);
    UErrorCode status = U_ZERO_ERROR;
    const UDate value = calendar.getTime(status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    const Date out = fromUDate(value);
    if (!usable(out)) {
        return std::nullopt;
    }
    return out;
}

} // namespace

LocalCalendar::LocalCalendar(const QString& zoneId)
    : zone_(icu::TimeZone::createTimeZone(toIcu(zoneId))) {}

LocalCalendar LocalCalendar::current() {
    LocalCalendar out(QStringLiteral("UTC"));
    out.zone_.reset(icu::TimeZone::createDefault());
    return out;
}

QString LocalCalendar::zoneId() const {
    icu::UnicodeString id;
    zone_->getID(id);
    return QString(reinterpret_cast<const QChar*>(id.getBuffer()), id.length());
}

bool LocalCalendar::isKnownZone() const {
    return *zone_ != icu::TimeZone::getUnknown();
}

std::optional<LocalCalendar::Components> LocalCalendar::components(Date date) const {
    auto* calendar = calendarIn(zone_);
    if (!calendar) {
        return std::nullopt;
    }
    const auto fields = fieldsOf(*calendar, date);
    if (!fields) {
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    const int weekday = calendar->get(UCAL_DAY_OF_WEEK, status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    // The weekday is read from the calendar still holding the time fieldsOf set; the month becomes
    // 1-based for callers.
    return Components{fields->year,   fields->month + 1, fields->day, fields->hour,
                      fields->minute, fields->second,    weekday};
}

std::optional<Date> LocalCalendar::date(int year, int month, int day, int hour, int minute,
                                        int second) const {
    auto* calendar = calendarIn(zone_);
    if (!calendar) {
        return std::nullopt;
    }
    // Milliseconds are zero, and the caller's 1-based month becomes ICU's 0-based one.
    return resolve(*calendar, Fields{year, month - 1, day, hour, minute, second, 0});
}

std::optional<Date> LocalCalendar::startOfDay(Date date) const {
    return atTime(date, 0, 0, 0);
}

std::optional<Date> LocalCalendar::addingDays(Date date, int days) const {
    auto* calendar = calendarIn(zone_);
    if (!calendar) {
        return std::nullopt;
    }
    auto fields = fieldsOf(*calendar, date);
    if (!fields) {
        return std::nullopt;
    }
    // Checked only after fieldsOf, so a zero shift of an unusable date still gives nothing, while
    // a usable one comes back unchanged, fraction included.
    if (days == 0) {
        return date;
    }
    // The fraction below a millisecond is not a calendar field; carry it over unchanged.
    const UDate exact = toUDate(date);
    // For 1500.25 ms the millisecond field holds 500 and 0.25 is added back after resolving.
    const double belowMillisecond = exact - std::floor(exact);
    fields->day += days;
    const auto out = resolve(*calendar, *fields);
    if (!out) {
        return std::nullopt;
    }
    return belowMillisecond == 0 ? *out : fromUDate(toUDate(*out) + belowMillisecond);
}

std::optional<Date> LocalCalendar::startOfNextDay(Date date) const {
    auto* calendar = calendarIn(zone_);
    if (!calendar) {
        return std::nullopt;
    }
    const auto fields = fieldsOf(*calendar, date);
    if (!fields) {
        return std::nullopt;
    }
    // A day past the month's end rolls over (January 31 becomes February 1); a midnight inside a
    // gap resolves to the next valid time.
    return resolve(*calendar, Fields{fields->year, fields->month, fields->day + 1, 0, 0, 0, 0});
}

std::optional<Date> LocalCalendar::atTime(Date date, int hour, int minute, int second) const {
    auto* calendar = calendarIn(zone_);
    if (!calendar) {
        return std::nullopt;
    }
    const auto fields = fieldsOf(*calendar, date);
    if (!fields) {
        return std::nullopt;
    }
    return resolve(*calendar,
                   Fields{fields->year, fields->month, fields->day, hour, minute, second, 0});
}

// Julian days are numbered by the zone's local date, so 23:00 to 01:00 the next day gives 1,
// whether that day lasts 23 or 25 hours.
std::optional<int> LocalCalendar::daysBetween(Date from, Date to) const {
    auto* calendar = calendarIn(zone_);
    if (!calendar || !usable(from) || !usable(to)) {
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(toUDate(from), status);
    const int first = calendar->get(UCAL_JULIAN_DAY, status);
    calendar->setTime(toUDate(to), status);
    const int second = calendar->get(UCAL_JULIAN_DAY, status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return second - first;
}

// False, not an error, when either date is unusable.
bool LocalCalendar::isSameDay(Date a, Date b) const {
    const auto days = daysBetween(a, b);
    return days && *days == 0;
}

std::optional<int> LocalCalendar::weekday(Date date) const {
    const auto parts = components(date);
    if (!parts) {
        return std::nullopt;
    }
    return parts->weekday;
}

} // namespace quillmere
