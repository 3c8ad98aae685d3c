/*
 * Tests the evaluator and the formatter directly. evaluate parses text in display form, with ×, ÷,
 * the display minus, thin spaces and either separator, into a Result that holds a value or a
 * CalcError. display turns a double into locale text with thin-space grouping and a display minus,
 * switching to scientific notation at both ends of the range. Beyond the grammar, percent rules,
 * error kinds and size limits, the tests pin the round trip display, evaluate, display, which must
 * return the same text.
 */
#include "LocaleGuard.h"
#include "NotchCore/Support/L10n.h"
#include "NotchCore/Tools/Calculator.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quillmere;
using quillmere::test::LocaleGuard;

namespace {

// Readable display characters for the tables.
QString thinSpaced(const char* text) {
    QString out = QString::fromUtf8(text);
    out.replace(u'_', QChar(0x2009)); // "_" stands for the thin space
    return out;
}

// Failure messages show either the value or the error's integer code, so a wrong error kind is
// visible in the output.
std::string describe(const Calculator::Result& r) {
    if (r.ok()) {
        return std::to_string(*r.value);
    }
    return "error " + std::to_string(int(r.error));
}

} // namespace

// × and ÷ bind tighter than + and −, and both associate left to right. Unary signs stack: three
// minus signs give −2. A number may start or end with its separator, and may hold a space or a
// thin space as grouping. Underflow gives zero rather than an error.
TEST(Calculator, EvaluatesTheGrammar) {
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"2+3×4", 14},
        {"2×(3+4)", 14},
        {"2*(3+4)", 14},
        {"10−4−3", 3}, // left to right
        {"48÷4÷2", 6},
        {"--2", 2},
        {"+2", 2},
        {"−−−2", -2},
        {"2e3", 2000},
        {"2E+3", 2000},
        {"2e−3", 0.002},
        {".5", 0.5},
        {"5.", 5},
        {"1 000,5", 1000.5},
        {"12_345,5", 12345.5},
        {"−3", -3},
        {"((((7))))", 7},
        {"1÷(1e308×10)", 0}, // only the final value is judged
        {"1e−400", 0},       // below the smallest double
    };
    for (const auto& c : cases) {
        const auto result = Calculator::evaluate(thinSpaced(c.text));
        ASSERT_TRUE(result.ok()) << c.text << " gave " << describe(result);
        EXPECT_DOUBLE_EQ(*result.value, c.value) << c.text;
    }
}

// A percent that forms a whole addend after + or − takes that share of the sum to its left: 50+10%
// is 50+5, and 200+10%−10% is 220−22 = 198. Elsewhere it divides by 100, so 10%+5 is 5.1, 50×10%
// is 5, and 100+50%×2 is 100+1. EXPECT_NEAR absorbs rounding in the fractions.
TEST(Calculator, AppliesThePercentRules) {
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"10%", 0.1},     {"−5%", -0.05},       {"(10%)", 0.1},     {"(10)%", 0.1},
        {"50+(10%)", 55}, {"50+−10%", 45},      {"2×(3+4)%", 0.14}, {"50+10%", 55},
        {"50−10%", 45},   {"200+10%−10%", 198}, {"10%+5", 5.1},     {"50×10%", 5},
        {"50+(10)%", 55}, {"50÷10%", 500},      {"−(5)%", -0.05},   {"100+50%×2", 101},
    };
    for (const auto& c : cases) {
        const auto result = Calculator::evaluate(thinSpaced(c.text));
        ASSERT_TRUE(result.ok()) << c.text << " gave " << describe(result);
        EXPECT_NEAR(*result.value, c.value, 1e-12) << c.text;
    }
}

// Blank text, including runs of thin spaces, is empty; a tab is not blank and counts as syntax.
// There is no implicit multiplication, so "2(3)" fails. Only ASCII digits are accepted. Any zero
// divisor is division by zero, even −0, 0%, or one that is computed. A literal or final value
// beyond the double range is notFinite.
TEST(Calculator, ReportsEachKindOfError) {
    const struct {
        const char* text;
        CalcError error;
    } cases[] = {
        {"", CalcError::empty},
        {"   ", CalcError::empty},
        {"___", CalcError::empty},
        {"+", CalcError::syntax},
        {"%", CalcError::syntax},
        {"2+", CalcError::syntax},
        {"(", CalcError::syntax},
        {")", CalcError::syntax},
        {"(2+3", CalcError::syntax},
        {"2(3)", CalcError::syntax},
        {"1.2.3", CalcError::syntax},
        {"1e", CalcError::syntax},
        {"1e+", CalcError::syntax},
        {"5%%", CalcError::syntax},
        {"abc", CalcError::syntax},
        {"2\t+3", CalcError::syntax},
        {".", CalcError::syntax},
        {"٣+1", CalcError::syntax},       // numeric, but not an ASCII digit
        {"5\u0301+1", CalcError::syntax}, // a digit with a combining mark is another character
        {"5÷0", CalcError::divisionByZero},
        {"0÷0", CalcError::divisionByZero},
        {"5÷(2−2)", CalcError::divisionByZero},
        {"5÷0%", CalcError::divisionByZero},
        {"5÷−0", CalcError::divisionByZero},
        {"1÷0\u0301", CalcError::syntax}, // the divisor is not the number 0
        {"1e308×10", CalcError::notFinite},
        {"1e400", CalcError::notFinite},
    };
    for (const auto& c : cases) {
        // The whole Result is compared, so both the failure flag and the error kind must match.
        EXPECT_EQ(Calculator::evaluate(QString::fromUtf8(c.text).replace(u'_', QChar(0x2009))),
                  Calculator::Result::failure(c.error))
            << c.text;
    }
}

// Text of any length or nesting gives an answer, never a crash.
TEST(Calculator, BoundsLengthAndNesting) {
    // maxDepth−1 nested brackets still evaluate, while maxDepth+1 fail as syntax. A run of
    // maxLength−1 minus signs before a digit is rejected the same way, as are a million open
    // brackets.
    const int deep = Calculator::maxDepth;
    EXPECT_EQ(Calculator::evaluate(QString(deep - 1, u'(') + u'1' + QString(deep - 1, u')')),
              Calculator::Result::success(1));
    EXPECT_EQ(Calculator::evaluate(QString(deep + 1, u'(') + u'1' + QString(deep + 1, u')')),
              Calculator::Result::failure(CalcError::syntax));
    EXPECT_EQ(Calculator::evaluate(QString(Calculator::maxLength - 1, u'-') + u'1'),
              Calculator::Result::failure(CalcError::syntax));
    EXPECT_EQ(Calculator::evaluate(QString(1'000'000, u'(')),
              Calculator::Result::failure(CalcError::syntax));

    // A long flat expression within the limit still evaluates.
    QString sum = QStringLiteral("1");
    // Each step adds two characters, so "1+1+…" ends at length maxLength−2 or maxLength−1, inside
    // the limit. Its value is the count of ones, (size+1)/2; for example "1+1+1" has size 5 and
    // value 3.
    while (sum.size() < Calculator::maxLength - 2) {
        sum += QStringLiteral("+1");
    }
    ASSERT_TRUE(Calculator::evaluate(sum).ok());
    EXPECT_EQ(*Calculator::evaluate(sum).value, double((sum.size() + 1) / 2));
    // One character over maxLength fails as syntax even though it is a plain number.
    EXPECT_EQ(Calculator::evaluate(QString(Calculator::maxLength + 1, u'1')),
              Calculator::Result::failure(CalcError::syntax));
}

// Grouping starts at five integer digits: 1234 stays, 12345 groups. Negative zero shows as 0.
// Fixed notation keeps at most eight decimals, so 1/3 shows 0,33333333. Below 1e−6, and from 1e10
// up, output is scientific with at most six significant digits and a signed exponent of at least
// two digits. Rounding is applied before the notation is chosen, so 0.0000009999999999 shows as
// 0,000001.
TEST(Calculator, DisplaysValuesUnderARussianLocale) {
    LocaleGuard locale("ru_RU");
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {1234, "1234"},
        {12345, "12_345"},
        {1234567, "1_234_567"},
        {-12345.678, "−12_345,678"},
        {-0.5, "−0,5"},
        {0.1 + 0.2, "0,3"},
        {1.0 / 3, "0,33333333"},
        {2.0 / 3, "0,66666667"},
        {1234.5, "1234,5"},
        {1e-6, "0,000001"},
        {9.99e-7, "9,99e−07"},
        {1e-7, "1e−07"},
        {1e10, "1e+10"},
        {2.5e12, "2,5e+12"},
        {1.0 / 7 * 1e11, "1,42857e+10"},
        {-3e15, "−3e+15"},
        {9999999999.5, "9_999_999_999,5"},
        // Rounding for the display moves these across the notation boundary.
        {0.0000009999999999, "0,000001"},
        {-0.0000009999999999, "−0,000001"},
        {9.9999999e-7, "0,000001"},
        {9.99999e-7, "9,99999e−07"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Calculator::display(c.value), thinSpaced(c.text)) << c.value;
    }
    // Infinity and NaN show the same message text rather than a number.
    EXPECT_EQ(Calculator::display(INFINITY), QStringLiteral("Слишком большое число"));
    EXPECT_EQ(Calculator::display(NAN), QStringLiteral("Слишком большое число"));
}

TEST(Calculator, SeparatorFollowsTheLocale) {
    {
        LocaleGuard locale("ru_RU");
        // The guards are scoped blocks, so each locale applies only to its own checks.
        EXPECT_EQ(Calculator::separatorKey(), QChar(u','));
    }
    {
        LocaleGuard locale("en_US");
        EXPECT_EQ(Calculator::separatorKey(), QChar(u'.'));
        // Under en_US the separator changes to ".", while grouping still uses the thin space and
        // the minus stays the display minus.
        EXPECT_EQ(Calculator::display(-12345.678), thinSpaced("−12_345.678"));
        EXPECT_EQ(Calculator::display(2.5e12), QStringLiteral("2.5e+12"));
    }
}

// What the calculator shows must read back as the number shown, in either locale.
TEST(Calculator, DisplayedValuesEvaluateBack) {
    // Each value is shown, read back and shown again under both locales, and the second text must
    // equal the first. This covers extremes like 1e300 and −1e−300, as well as values near the
    // notation boundaries.
    const double values[] = {1,
                             -1,
                             0.5,
                             12345.678,
                             -98765432.1,
                             1e10,
                             -2.5e12,
                             1e-7,
                             9.99e-7,
                             1e-6,
                             1.0 / 3,
                             123456789,
                             1e300,
                             -1e-300,
                             7e-5,
                             9999999999.,
                             0.00012345678,
                             0.0000009999999999,
                             9999999999.999999};
    for (const char* name : {"ru_RU", "en_US"}) {
        LocaleGuard locale(name);
        for (double value : values) {
            const QString text = Calculator::display(value);
            const auto back = Calculator::evaluate(text);
            ASSERT_TRUE(back.ok()) << text.toStdString();
            EXPECT_EQ(Calculator::display(*back.value), text) << name;
        }
    }
}

// A result the calculator shows, typed again, shows as itself: the rounding for the display must
// not add digits the shown text did not have. It rounds halves at the eighth decimal away from
// zero.
TEST(Calculator, ShownResultsEvaluateBackToThemselves) {
    // Fixed output also stops at fifteen significant digits: 12345678,12345678 shows as 12 345
    // 678,1234568, eight integer digits plus seven decimals. Halves at the eighth decimal round
    // away from zero, so 1,000000005 shows as 1,00000001 even though the parsed double lies just
    // below the half.
    const struct {
        const char* expression;
        const char* shown;
    } cases[] = {
        {"101.1*1,01*1011*2.9*140", "41_913_093,726"},
        {"41913093,726", "41_913_093,726"},
        {"12345678,12345678", "12_345_678,1234568"},
        {"987654321,98765432", "987_654_321,987654"},
        {"9999999999,99999", "9_999_999_999,99999"},
        {"0,1*3", "0,3"},
        {"1234567,891*3", "3_703_703,673"},
        {"2/3*1000000", "666_666,66666667"},
        // Halves at the eighth decimal go away from zero, also where the double lies just
        // below the half.
        {"0,000012345", "0,00001235"},
        {"1,000000005", "1,00000001"},
        {"0,000002625", "0,00000263"},
        {"−0,000012345", "−0,00001235"},
        {"12345,123456785", "12_345,12345679"},
    };
    LocaleGuard locale("ru_RU");
    for (const auto& c : cases) {
        const auto first = Calculator::evaluate(QString::fromUtf8(c.expression));
        ASSERT_TRUE(first.ok()) << c.expression;
        const QString shown = Calculator::display(*first.value);
        EXPECT_EQ(shown, thinSpaced(c.shown)) << c.expression;
        // Evaluated again and again, the shown text stays what it was.
        QString text = shown;
        // Three rounds catch drift that appears only after the rounded text is parsed and rounded
        // again.
        for (int round = 0; round < 3; ++round) {
            const auto again = Calculator::evaluate(text);
            ASSERT_TRUE(again.ok()) << text.toStdString();
            text = Calculator::display(*again.value);
            EXPECT_EQ(text, shown) << c.expression << " round " << round;
        }
    }
}

// Values at the ends of the double's range show in scientific notation, whatever the fixed
// notation's rounding would make of them, and the text shown, typed back, is a value of the same
// class and sign: no overflow to infinity, no underflow to zero.
TEST(Calculator, ValuesAtTheEndsOfTheRangeShowShortAndReadBack) {
    // 9999999999.999999 rounds to eleven integer digits and so shows as 1e+10. 1e21 and the
    // largest double also show in scientific form. Subnormals such as 1e−310 and the smallest
    // denormal must read back as subnormals of the same sign. Showing six digits of the largest
    // double gives 1,79769e+308, which still parses as finite.
    constexpr double largest = std::numeric_limits<double>::max();
    constexpr double smallestDenormal = std::numeric_limits<double>::denorm_min();
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {largest, "1,79769e+308"},
        {-largest, "−1,79769e+308"},
        {std::nextafter(largest, 0.0), "1,79769e+308"},
        {1e308, "1e+308"},
        {-1e308, "−1e+308"},
        {1e21, "1e+21"},
        {123456789012345678.0, "1,23457e+17"},
        {9999999999.999999, "1e+10"},
        {1e-300, "1e−300"},
        {2.5e-308, "2,5e−308"},
        {1e-310, "1e−310"},
        {-1e-310, "−1e−310"},
        {smallestDenormal, "4,94066e−324"},
        {1234.5, "1234,5"},
        {-0.25, "−0,25"},
        {9999999999.5, "9_999_999_999,5"},
        {1e-6, "0,000001"},
    };
    LocaleGuard locale("ru_RU");
    for (const auto& c : cases) {
        const QString shown = Calculator::display(c.value);
        EXPECT_EQ(shown, thinSpaced(c.text)) << c.value;
        const auto back = Calculator::evaluate(shown);
        ASSERT_TRUE(back.ok()) << shown.toStdString() << " gave " << describe(back);
        // fpclassify separates normal, subnormal and zero, so reading a denormal back as zero, or
        // a large value as infinity, fails this line.
        EXPECT_EQ(std::fpclassify(*back.value), std::fpclassify(c.value)) << shown.toStdString();
        // signbit catches a lost sign, such as −1e−310 coming back positive.
        EXPECT_EQ(std::signbit(*back.value), std::signbit(c.value)) << shown.toStdString();
        EXPECT_EQ(Calculator::display(*back.value), shown) << c.value;
    }
}
