#include "NotchCore/CalendarKit/DateColumn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quillmere;

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

} // namespace

TEST(DateColumnTest, WeekdaysAreTheSevenFullNamesInCapitals) {
    const QStringList russian = DateColumn::weekdays(QStringLiteral("ru_RU"));
    ASSERT_EQ(russian.size(), 7);
    // 2001-01-01 was a Monday.
    EXPECT_EQ(russian.first(), QStringLiteral("ПОНЕДЕЛЬНИК"));
    EXPECT_TRUE(russian.contains(QStringLiteral("ВОСКРЕСЕНЬЕ")));
    EXPECT_EQ(DateColumn::weekdays(QStringLiteral("en_US")).first(), QStringLiteral("MONDAY"));
    // Upper-cased without the locale's rules: Turkish names get a plain capital I.
    const QStringList turkish = DateColumn::weekdays(QStringLiteral("tr_TR"));
    ASSERT_EQ(turkish.size(), 7);
    EXPECT_EQ(turkish.first(), QStringLiteral("PAZARTESI"));
    for (const QString& name : turkish) {
        EXPECT_FALSE(name.contains(QChar(0x130))) << name.toStdString();
    }
}

TEST(DateColumnTest, WidestNameMeasuresOnlyPositiveSizes) {
    const QString locale = QStringLiteral("ru_RU");
    EXPECT_EQ(DateColumn::widestWeekday(locale, 0), 0);
    EXPECT_EQ(DateColumn::widestWeekday(locale, -3), 0);
    EXPECT_EQ(DateColumn::widestWeekday(locale, notANumber), 0);
    const double small = DateColumn::widestWeekday(locale, 10);
    EXPECT_GT(small, 0);
    EXPECT_GT(DateColumn::widestWeekday(locale, 20), small);
}

TEST(DateColumnTest, WidthStaysBetweenBaseAndCap) {
    const QString locale = QStringLiteral("ru_RU");
    struct Case {
        double size;
        double base;
        double expected;
    } cases[] = {
        {0, 84, 84},          // nothing measured: the base
        {-1, 84, 84},         //
        {notANumber, 84, 84}, //
        {1, 84, 84},          // a tiny title fits in the base
        {0, 0, 0},            // base 0 gives 0
        {10, 0, 0},           //
        {10, -20, 0},         // never a negative width
        {10, notANumber, 0},  // nor an undefined one
        {40, 84, 126},        // a huge title stops at the cap
        {40, 85, 128},        // 127.5 rounds up
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DateColumn::width(c.size, c.base, locale), c.expected)
            << "size " << c.size << ", base " << c.base;
    }
}

TEST(DateColumnTest, WidthFollowsTheWidestNameInBetween) {
    const QString locale = QStringLiteral("ru_RU");
    for (const double size : {9.0, 10.0, 11.0, 13.0}) {
        const double fit = std::ceil(DateColumn::widestWeekday(locale, size) + DateColumn::gap);
        // A base a little below the fit: the column grows to the fit, a whole number.
        const double base = std::floor(fit * 0.8);
        const double width = DateColumn::width(size, base, locale);
        EXPECT_EQ(width, fit) << size;
        EXPECT_EQ(width, std::floor(width));
        // Asked again (from the cache), the same answer.
        EXPECT_EQ(DateColumn::width(size, base, locale), width);
    }
}
