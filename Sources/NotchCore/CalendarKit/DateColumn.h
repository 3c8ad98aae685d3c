#pragma once

#include <QString>
#include <QStringList>

namespace quillmere {

// The width of the calendar page's date column: wide enough for the locale's longest weekday
// name in the column's title style, never below the base width and never above one and a half
// times it. The title style is bold at the given size with 1.2 points of tracking.
class DateColumn {
public:
    DateColumn() = delete;

    static constexpr double base = 84;
    static constexpr double limitFactor = 1.5;
    static constexpr double gap = 4;
    static constexpr double tracking = 1.2;

    // The locale's seven full weekday names, upper-cased without regard to the locale; made once
    // per locale (main thread only, like the widths).
    static QStringList weekdays(const QString& locale);

    // The width in points of the widest name in the title style; 0 for a size that is not
    // positive. `family` is the face the page draws the title in (empty: the application font).
    static double widestWeekday(const QString& locale, double titleSize,
                                const QString& family = {});

    // min(cap, max(base, ceil(widest + gap))), cap being the base times 1.5 rounded half away
    // from zero. A base that is not a positive number gives 0. Results are remembered by locale,
    // size, base and family: the page asks on every tick.
    static double width(double titleSize, double base, const QString& locale,
                        const QString& family = {});
};

} // namespace quillmere
