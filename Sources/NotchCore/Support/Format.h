#pragma once

#include "NotchCore/Support/Date.h"

#include <QString>

#include <cstdint>

namespace quillmere {

// Short display texts for dates, times, durations, sizes and ages, shared by every page.
// Date texts follow the locale's own patterns (through ICU); unit words are localized texts.
class Format {
public:
    // The locale (an ICU name such as "ru_RU") and time zone (an IANA id; empty for the
    // system's) of every date text. Called once at start, and by tests; resets the cached
    // formatters.
    static void configure(const QString& locale, const QString& timeZone = {});
    // The locale for the interface language and the desktop's region, as at start.
    static QString defaultLocale();

    static QString hm(Date date);
    static QString hour(Date date);
    static QString dayMonth(Date date);
    static QString fullDate(Date date);
    static QString weekdayCaps(Date date);
    static QString shortWeekdayCaps(Date date);
    static QString dayNumber(Date date);

    static QString clock(double seconds);
    static QString duration(double seconds);
    static QString uptime(double seconds);
    static QString spelled(double seconds);
    static QString bytes(std::uint64_t count);
    // File style: multiples of 1000, as file managers show sizes.
    static QString fileBytes(std::uint64_t count);
    static QString speed(double bytesPerSecond);
    static QString relative(Date date, Date now);

    static QString shortMinutes();
    static QString shortHours();
    static QString shortDays();

    // Stands for a value that cannot be shown.
    static QString dash() { return QStringLiteral("—"); }

    // 100 years of 365.25 days: the cap of every duration.
    static constexpr double maxSeconds = 3155760000.0;
};

} // namespace quillmere
