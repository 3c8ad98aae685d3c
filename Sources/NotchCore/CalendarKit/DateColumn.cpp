/*
 * Works out the width of a column of weekday names. ICU supplies each locale's full weekday names,
 * which are upper-cased, measured in bold at the title size, and widened by a gap. The result is
 * kept at least the base width and at most a cap taken from that base. Names and widths are cached
 * per process in static hashes.
 */
#include "NotchCore/CalendarKit/DateColumn.h"

#include "NotchCore/Support/IcuText.h"
#include "NotchCore/Support/TextMetrics.h"

#include <QHash>

#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace quillmere {

QStringList DateColumn::weekdays(const QString& locale) {
    // A pattern generator loads the locale's whole pattern data: the names are made once per
    // locale (the column's width is asked again for every size and look).
    static QHash<QString, QStringList> made;
    if (const auto it = made.constFind(locale); it != made.cend()) {
        return *it;
    }
    const icu::Locale where(locale.toUtf8().constData());
    UErrorCode status = U_ZERO_ERROR;
    // The skeleton asks for the full weekday name. If the generator fails, the skeleton itself
    // serves as the pattern.
    icu::UnicodeString pattern = icu::UnicodeString::fromUTF8("EEEE");
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(where, status));
    if (U_SUCCESS(status) && generator) {
        const icu::UnicodeString best = generator->getBestPattern(pattern, status);
        if (U_SUCCESS(status)) {
            pattern = best;
        }
    }
    // Reset so that an error left by the generator does not make the formatter fail at once.
    status = U_ZERO_ERROR;
    icu::SimpleDateFormat formatter(pattern, where, status);
    if (U_FAILURE(status)) {
        return {};
    }
    status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(where, status);
    if (U_FAILURE(status)) {
        return {};
    }
    // 2001-01-01 00:00 UTC, the reference date; seven days in a row give every weekday once.
    constexpr UDate reference = 978307200000.0;
    QStringList names;
    for (int offset = 0; offset < 7; ++offset) {
        status = U_ZERO_ERROR;
        // Reset each turn so the offset counts from the reference date, not from the previous day.
        calendar.setTime(reference, status);
        calendar.add(UCAL_DATE, offset, status);
        const UDate day = calendar.getTime(status);
        if (U_FAILURE(status)) {
            // A failed day is skipped, so the list can hold fewer than seven names.
            continue;
        }
        icu::UnicodeString text;
        formatter.format(day, text);
        // QString's upper-casing is the locale-independent Unicode mapping.
        names << fromIcu(text).toUpper();
    }
    // Only a full list is cached; a short one is built again on the next call.
    if (names.size() == 7) {
        made.insert(locale, names);
    }
    return names;
}

double DateColumn::widestWeekday(const QString& locale, double titleSize, const QString& family) {
    // Written as a negation so that NaN also returns 0.
    if (!(titleSize > 0) || !std::isfinite(titleSize)) {
        return 0;
    }
    double widest = 0;
    // An empty name list leaves the width at 0.
    for (const QString& name : weekdays(locale)) {
        widest =
            std::max(widest, TextMetrics::width(name, titleSize, QFont::Bold, tracking, family));
    }
    return widest;
}

double DateColumn::width(double titleSize, double base, const QString& locale,
                         const QString& family) {
    // No negative or undefined widths reach a layout.
    if (!(base > 0) || !std::isfinite(base)) {
        return 0;
    }
    static QHash<QString, double> remembered;
    // Seventeen significant digits keep distinct doubles from sharing an entry.
    const QString key = locale + u'|' + QString::number(titleSize, 'g', 17) + u'|' +
                        QString::number(base, 'g', 17) + u'|' + family;
    if (const auto it = remembered.constFind(key); it != remembered.cend()) {
        return *it;
    }
    const double fit = std::ceil(widestWeekday(locale, titleSize, family) + gap);
    // If the names need 96 and base is 80, the result is 96, unless round(80 × limitFactor) is
    // smaller.
    const double lower = fit >= base ? fit : base;
    const double cap = std::round(base * limitFactor);
    const double result = cap < lower ? cap : lower;
    remembered.insert(key, result);
    return result;
}

} // namespace quillmere
