/*
 * Turns dates, times, durations, byte counts, speeds and ages into display text. Date, size and
 * spelled texts use ICU through one process-wide `Formatters` object that is guarded by a single
 * mutex. `configure` only records a pending locale and zone. The next call that needs ICU builds
 * the locale, zone and pattern generator, then fills a cache of one date format per skeleton.
 * Clock, duration, uptime and age texts are built from whole-number arithmetic plus localized unit
 * words, and need no ICU.
 */
#include "NotchCore/Support/Format.h"
#include "NotchCore/Support/FormatLocale.h"

#include "NotchCore/Support/IcuText.h"
#include "NotchCore/Support/L10n.h"

#include <QLocale>

#include <unicode/calendar.h>
#include <unicode/dtptngen.h>
#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>
#include <unicode/numberformatter.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace quillmere {

namespace {

// Everything the date texts need, built for one locale and zone and kept until reconfigured.
struct Formatters {
    // The locale used by every ICU formatter in this file, and the name that `formatLocaleName`
    // reports.
    icu::Locale locale;
    // Set on each cached date format, and cloned for the calendar in `dayNumber`.
    std::unique_ptr<icu::TimeZone> zone;
    // Filled lazily by `formatDate`; the cache is dropped only when the whole object is rebuilt
    // for a new configuration.
    std::map<QString, std::unique_ptr<icu::SimpleDateFormat>> bySkeleton;
    // Null when ICU cannot make a generator for the locale; `formatDate` then uses the skeleton
    // itself as the pattern.
    std::unique_ptr<icu::DateTimePatternGenerator> generator;
};

// One lock for both slots and for every use of the cached ICU objects. It is a function-local
// static, so it exists on first use whatever the order of static initialization.
std::mutex& formattersMutex() {
    static std::mutex mutex;
    return mutex;
}

// Null until the first text that needs ICU.
std::unique_ptr<Formatters>& formattersSlot() {
    static std::unique_ptr<Formatters> slot;
    return slot;
}

// The locale and zone asked for last; ICU's data is loaded only once a text needs it, so a start
// that shows no date never waits for it.
struct PendingConfiguration {
    QString locale;
    QString timeZone;
};

// Set by `configure` and consumed by the next call to `formatters()`.
std::optional<PendingConfiguration>& pendingSlot() {
    static std::optional<PendingConfiguration> pending;
    return pending;
}

std::unique_ptr<Formatters> makeFormatters(const QString& locale, const QString& timeZone) {
    auto out = std::make_unique<Formatters>();
    out->locale = icu::Locale(locale.toUtf8().constData());
    // An empty zone means the process's default zone; a named one is converted to ICU's UTF-16 id.
    if (timeZone.isEmpty()) {
        out->zone.reset(icu::TimeZone::createDefault());
    } else {
        out->zone.reset(icu::TimeZone::createTimeZone(toIcu(timeZone)));
    }
    UErrorCode status = U_ZERO_ERROR;
    out->generator.reset(icu::DateTimePatternGenerator::createInstance(out->locale, status));
    // A missing generator is tolerated, so locale and zone still work.
    if (U_FAILURE(status)) {
        out->generator.reset();
    }
    return out;
}

// The caller must hold `formattersMutex()`. A pending configuration always replaces the current
// object, discarding its cached formats. Without one, the first call builds from `defaultLocale()`
// and the default zone.
Formatters& formatters() {
    auto& slot = formattersSlot();
    if (auto& pending = pendingSlot()) {
        slot = makeFormatters(pending->locale, pending->timeZone);
        pending.reset();
    } else if (!slot) {
        slot = makeFormatters(Format::defaultLocale(), {});
    }
    return *slot;
}

// Formats with the locale's best pattern for a skeleton ("jmm", "EEEE"...).
QString formatDate(const char* skeleton, Date date) {
    // Held for the whole call, because the cached format is used after the lookup.
    std::lock_guard lock(formattersMutex());
    Formatters& f = formatters();
    const QString key = QString::fromLatin1(skeleton);
    auto it = f.bySkeleton.find(key);
    if (it == f.bySkeleton.end()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString pattern = icu::UnicodeString::fromUTF8(skeleton);
        if (f.generator) {
            pattern = f.generator->getBestPattern(icu::UnicodeString::fromUTF8(skeleton), status);
        }
        // ICU calls return at once when handed a failed status, so it is reset for the
        // constructor.
        status = U_ZERO_ERROR;
        auto format = std::make_unique<icu::SimpleDateFormat>(pattern, f.locale, status);
        // A failed format is not cached, so the next call with this skeleton tries again.
        if (U_FAILURE(status)) {
            return Format::dash();
        }
        format->setTimeZone(*f.zone);
        it = f.bySkeleton.emplace(key, std::move(format)).first;
    }
    // Checked after caching, so a bad date still leaves the format built for later calls.
    if (!std::isfinite(date)) {
        return Format::dash();
    }
    icu::UnicodeString text;
    // ICU's UDate counts milliseconds since the Unix epoch, so the seconds from `toUnix` are
    // scaled by 1000.
    it->second->format(static_cast<UDate>(DateTime::toUnix(date) * 1000.0), text);
    return fromIcu(text);
}

// Rounds halves away from zero, as the clock and duration texts want.
double roundedSeconds(double seconds) {
    // Halves round away from zero, so 59.5 becomes 60 and 0.5 becomes 1.
    return std::round(seconds);
}

// ICU's number formatter of a locale, for sizes.
QString formatMeasure(double value, const icu::MeasureUnit& unit, int maxFraction, bool significant,
                      UNumberUnitWidth width) {
    // A new number formatter is built on each call; the lock is needed only because `formatters()`
    // reads the shared slot.
    std::lock_guard lock(formattersMutex());
    UErrorCode status = U_ZERO_ERROR;
    auto formatter = icu::number::NumberFormatter::withLocale(formatters().locale)
                         .unit(unit)
                         .unitWidth(width)
                         .grouping(UNUM_GROUPING_AUTO);
    // With `significant`, at most three significant digits are kept, so 12.345 shows as 12.3.
    // Otherwise at most `maxFraction` decimals are kept.
    auto precise = significant
                       ? formatter.precision(icu::number::Precision::maxSignificantDigits(3))
                       : formatter.precision(icu::number::Precision::maxFraction(maxFraction));
    icu::UnicodeString text = precise.formatDouble(value, status).toString(status);
    // The fallback is the bare number with `maxFraction` decimals and no unit.
    if (U_FAILURE(status)) {
        return QString::number(value, 'f', maxFraction);
    }
    return fromIcu(text);
}

QString pair(qint64 number, const QString& word) {
    return QString::number(number) + u' ' + word;
}

} // namespace

// Only records the request, so several calls before any date text cost one rebuild. The rebuild
// happens inside the next formatting call.
void Format::configure(const QString& locale, const QString& timeZone) {
    std::lock_guard lock(formattersMutex());
    pendingSlot() = PendingConfiguration{locale, timeZone};
}

// The L10n language code joined with the system territory, such as "ru" and "RU" giving "ru_RU".
// Without a territory, the language code alone is returned.
QString Format::defaultLocale() {
    const QString language = L10n::code(L10n::language());
    const QString territory = QLocale::territoryToCode(QLocale::system().territory());
    if (territory.isEmpty() || QLocale::system().territory() == QLocale::AnyTerritory) {
        return language;
    }
    return language + u'_' + territory;
}

// Goes through `formatters()`, so a pending configuration takes effect here too.
QString formatLocaleName() {
    std::lock_guard lock(formattersMutex());
    return QString::fromLatin1(formatters().locale.getName());
}

QString Format::hm(Date date) {
    return formatDate("jmm", date);
}
QString Format::hour(Date date) {
    return formatDate("j", date);
}
QString Format::dayMonth(Date date) {
    return formatDate("dMMMM", date);
}
QString Format::fullDate(Date date) {
    return formatDate("EEEEdMMMM", date);
}
// `QString::toUpper` does not depend on a locale.
QString Format::weekdayCaps(Date date) {
    return formatDate("EEEE", date).toUpper();
}
QString Format::shortWeekdayCaps(Date date) {
    return formatDate("EEE", date).toUpper();
}

// Checked before taking the lock. A fresh calendar is made on each call, and it adopts a clone of
// the cached zone, which stays with the cache.
QString Format::dayNumber(Date date) {
    if (!std::isfinite(date)) {
        return dash();
    }
    std::lock_guard lock(formattersMutex());
    Formatters& f = formatters();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(
        icu::Calendar::createInstance(f.zone->clone(), f.locale, status));
    if (U_FAILURE(status)) {
        return dash();
    }
    calendar->setTime(static_cast<UDate>(DateTime::toUnix(date) * 1000.0), status);
    const int day = calendar->get(UCAL_DATE, status);
    return U_FAILURE(status) ? dash() : QString::number(day);
}

// NaN and negative values show "0:00". After rounding, 59.5 s gives "1:00" and 3725.4 s gives
// "1:02:05". Hours appear only from 3600 s on, and the count is capped at `maxSeconds`.
QString Format::clock(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) {
        return QStringLiteral("0:00");
    }
    const auto s = static_cast<qint64>(std::min(roundedSeconds(seconds), maxSeconds));
    if (s < 3600) {
        return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    }
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

// Zero, negative and NaN values give the dash. Below an hour, minutes are truncated, so 30 s gives
// "0" minutes and 119 s gives "1". For 5430 s, m is 90, h is 1 and r is 30, giving hours then
// minutes; 10800 s gives hours alone.
QString Format::duration(double seconds) {
    if (!std::isfinite(seconds) || !(seconds > 0)) {
        return dash();
    }
    const auto s = static_cast<qint64>(std::min(roundedSeconds(seconds), maxSeconds));
    const qint64 m = s / 60;
    if (s <= 3599) {
        return pair(m, shortMinutes());
    }
    const qint64 h = m / 60;
    const qint64 r = m % 60;
    if (r == 0) {
        return pair(h, shortHours());
    }
    return pair(h, shortHours()) + u' ' + pair(r, shortMinutes());
}

// Truncates rather than rounds; anything under a minute gives the dash. From a day on, minutes are
// dropped: 90061 s gives d = 1 and h = (1501 % 1440) / 60 = 1, so the text is "1 day, 1 hour". A
// whole number of days gives days alone.
QString Format::uptime(double seconds) {
    if (!std::isfinite(seconds) || seconds < 60) {
        return dash();
    }
    const auto s = static_cast<qint64>(std::trunc(std::min(seconds, maxSeconds)));
    const qint64 m = s / 60;
    if (s < 86400) {
        if (m < 60) {
            return pair(m, shortMinutes());
        }
        const qint64 h = m / 60;
        const qint64 r = m % 60;
        return r == 0 ? pair(h, shortHours())
                      : pair(h, shortHours()) + u' ' + pair(r, shortMinutes());
    }
    const qint64 d = s / 86400;
    const qint64 h = (m % 1440) / 60;
    return h >= 1 ? pair(d, shortDays()) + u' ' + pair(h, shortHours()) : pair(d, shortDays());
}

// A non-finite value is handed to `clock`, which gives "0:00".
QString Format::spelled(double seconds) {
    if (!std::isfinite(seconds)) {
        return clock(seconds);
    }
    const double capped = std::clamp(seconds, -maxSeconds, maxSeconds);
    // Rounds to whole minutes on the absolute value, then puts the sign back on both measures, so
    // ±5430 s (90.5 min) both give 1 hour 31 minutes.
    const auto totalMinutes = static_cast<qint64>(std::llround(std::fabs(capped) / 60.0));
    const qint64 hours = totalMinutes / 60;
    const qint64 minutes = totalMinutes % 60;
    const double sign = capped < 0 ? -1.0 : 1.0;

    std::lock_guard lock(formattersMutex());
    UErrorCode status = U_ZERO_ERROR;
    icu::MeasureFormat format(formatters().locale, UMEASFMT_WIDTH_WIDE, status);
    if (U_FAILURE(status)) {
        // A failed formatter gives an empty string, not the dash.
        return {};
    }
    icu::Measure measures[2] = {
        icu::Measure(icu::Formattable(sign * static_cast<double>(hours)),
                     icu::MeasureUnit::createHour(status), status),
        icu::Measure(icu::Formattable(sign * static_cast<double>(minutes)),
                     icu::MeasureUnit::createMinute(status), status),
    };
    // Like the platform's spelled durations: zero units are left out, but a zero duration still
    // reads "0 minutes".
    const icu::Measure* chosen = measures;
    int count = 2;
    if (hours == 0) {
        chosen = measures + 1;
        count = 1;
    } else if (minutes == 0) {
        count = 1;
    }
    icu::UnicodeString text;
    icu::FieldPosition position;
    format.formatMeasures(chosen, count, text, position, status);
    if (U_FAILURE(status) || text.isEmpty()) {
        return QString();
    }
    return fromIcu(text);
}

namespace {

// A byte count in steps of `base` (1024 for memory, 1000 for files): whole kilobytes, one decimal
// for megabytes and two above; counts past the signed range are clamped.
QString byteCount(std::uint64_t count, double base) {
    // Counts beyond the int64 range are clamped before the conversion to double.
    constexpr std::uint64_t limit =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    const double value = static_cast<double>(std::min(count, limit));
    // Under one step, plain bytes are shown in the full-name width.
    if (value < base) {
        return formatMeasure(value, icu::MeasureUnit::getByte(), 0, false,
                             UNUM_UNIT_WIDTH_FULL_NAME);
    }
    struct Step {
        icu::MeasureUnit unit;
        int fraction;
    };
    const Step steps[] = {
        {icu::MeasureUnit::getKilobyte(), 0}, {icu::MeasureUnit::getMegabyte(), 1},
        {icu::MeasureUnit::getGigabyte(), 2}, {icu::MeasureUnit::getTerabyte(), 2},
        {icu::MeasureUnit::getPetabyte(), 2},
    };
    // The unit steps up while rounding to the current unit's decimals would reach `base`. With
    // base 1024, 1048575 bytes is 1023.999 KB, which rounds to 1024, so the unit moves up. That
    // gives 0.99999 MB, which rounds to 1.0 at one decimal, so the text is "1 MB". Petabytes are
    // the last unit and do not step further.
    double scaled = value / base;
    size_t index = 0;
    // Move up a unit when rounding would show a full step of the smaller one ("1024 KB").
    while (index + 1 < std::size(steps)) {
        const double factor = std::pow(10.0, steps[index].fraction);
        if (std::round(scaled * factor) / factor < base) {
            break;
        }
        scaled /= base;
        ++index;
    }
    return formatMeasure(scaled, steps[index].unit, steps[index].fraction, false,
                         UNUM_UNIT_WIDTH_SHORT);
}

} // namespace

// The steps are 1024 apart, while ICU's unit names stay kilobyte, megabyte and so on.
QString Format::bytes(std::uint64_t count) {
    return byteCount(count, 1024.0);
}

QString Format::fileBytes(std::uint64_t count) {
    return byteCount(count, 1000.0);
}

// Anything at or above 1024 B/s is shown, though the units themselves step by 1000.
QString Format::speed(double bytesPerSecond) {
    // Below a kilobyte, NaN and infinity have no useful text.
    if (!std::isfinite(bytesPerSecond) || !(bytesPerSecond >= 1024.0)) {
        return dash();
    }
    // The cap keeps the value inside the int64 range, and truncation drops the fractional bytes.
    const double whole = std::trunc(std::min(bytesPerSecond, 9.2e18));
    // File style: multiples of 1000, only kilobytes, megabytes and gigabytes.
    icu::MeasureUnit unit = icu::MeasureUnit::getKilobyte();
    double scaled = whole / 1000.0;
    if (whole >= 1.0e9) {
        unit = icu::MeasureUnit::getGigabyte();
        scaled = whole / 1.0e9;
    } else if (whole >= 1.0e6) {
        unit = icu::MeasureUnit::getMegabyte();
        scaled = whole / 1.0e6;
    }
    // Up to three significant digits: 1500000 B/s gives "1.5 MB".
    const QString size = formatMeasure(scaled, unit, 0, true, UNUM_UNIT_WIDTH_SHORT);
    // The size is placed into the localized per-second text.
    return L10n::format(QStringLiteral("load.perSecond"), QStringLiteral("%1/с"), {size});
}

// Under a minute, a date in the future and NaN all give the localized "now" text. Larger ages are
// truncated to whole units: 7199 s gives 1 hour, and 86400 s gives 1 day. Days are capped at
// `maxSeconds`.
QString Format::relative(Date date, Date now) {
    const double age = now - date;
    if (!std::isfinite(age) || age < 60) {
        return L10n::text(QStringLiteral("time.now"), QStringLiteral("сейчас"));
    }
    if (age < 3600) {
        return pair(static_cast<qint64>(age / 60), shortMinutes());
    }
    if (age < 86400) {
        return pair(static_cast<qint64>(age / 3600), shortHours());
    }
    return pair(static_cast<qint64>(std::min(age, maxSeconds) / 86400), shortDays());
}

// Each unit word is the L10n text for its key, or the built-in fallback.
QString Format::shortMinutes() {
    return L10n::text(QStringLiteral("unit.minutes.short"), QStringLiteral("мин"));
}
QString Format::shortHours() {
    return L10n::text(QStringLiteral("unit.hours.short"), QStringLiteral("ч"));
}
QString Format::shortDays() {
    return L10n::text(QStringLiteral("unit.days.short"), QStringLiteral("дн"));
}

} // namespace quillmere
