/*
 * Checks the text rules of the calculator's input layer: how one typed character becomes an
 * action, how the keypad lays out its keys under a locale, and how the input line is edited for
 * the separator, the sign, the machine form and a recalled value. Each test walks a table and
 * names the failing row's input in its message, so a new rule is one more row. Rows that go
 * through line() may use ASCII hyphens and underscores. These are rewritten into the display minus
 * and the thin space before any call.
 */
#include "LocaleGuard.h"
#include "NotchCore/Tools/CalculatorAction.h"
#include "NotchCore/Tools/CalculatorInput.h"
#include "NotchCore/Tools/CalculatorKeypad.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace quillmere;
using quillmere::test::LocaleGuard;
using K = CalculatorAction::Kind;

namespace {

// "-" in the tables stands for U+2212 and "_" for the thin space, so the rows stay readable.
QString line(const char* text) {
    QString out = QString::fromUtf8(text);
    // Every ASCII hyphen is rewritten, so a row passed through line() cannot hold an ASCII minus.
    // The stroke table below passes its strings directly for that reason.
    out.replace(u'-', QChar(0x2212));
    out.replace(u'_', QChar(0x2009));
    return out;
}

} // namespace

// stroke takes exactly one character. Multi-character text such as "\r\n" or "12" gives no action,
// and so does the empty string. Several characters fold onto one action, and case matters for
// some: lower "x" gives times while "X" gives nothing.
TEST(CalculatorAction, MapsTypedCharacters) {
    // Operation actions carry these display characters, so ASCII "*", "/" and "-" are expected to
    // normalise to them rather than keep their ASCII form.
    const QChar times(0x00D7), divide(0x00F7), minus(0x2212);
    const struct {
        QString typed;
        std::optional<CalculatorAction> action;
    } cases[] = {
        {"0", CalculatorAction::digit(u'0')},
        {"9", CalculatorAction::digit(u'9')},
        {",", CalculatorAction::of(K::separator)},
        {".", CalculatorAction::of(K::separator)},
        {"+", CalculatorAction::operation(u'+')},
        {"-", CalculatorAction::operation(minus)},
        {QString(minus), CalculatorAction::operation(minus)},
        {QString(QChar(0x2013)), CalculatorAction::operation(minus)},
        {"*", CalculatorAction::operation(times)},
        {"x", CalculatorAction::operation(times)},
        {QString(QChar(0x0445)), CalculatorAction::operation(times)},
        {QString(times), CalculatorAction::operation(times)},
        {"/", CalculatorAction::operation(divide)},
        {":", CalculatorAction::operation(divide)},
        {QString(divide), CalculatorAction::operation(divide)},
        {"(", CalculatorAction::of(K::openBracket)},
        {")", CalculatorAction::of(K::closeBracket)},
        {"%", CalculatorAction::of(K::percent)},
        {"=", CalculatorAction::of(K::equals)},
        {"\r", CalculatorAction::of(K::equals)},
        {"\n", CalculatorAction::of(K::equals)},
        {"\b", CalculatorAction::of(K::backspace)},
        {QString(QChar(0x7F)), CalculatorAction::of(K::backspace)},
        {QString(QChar(0x1B)), CalculatorAction::of(K::clear)},
        {"c", CalculatorAction::of(K::clear)},
        {"C", CalculatorAction::of(K::clear)},
        {QString(QChar(0x0441)), CalculatorAction::of(K::clear)},
        {QString(QChar(0x0421)), CalculatorAction::of(K::clear)},
        {"n", CalculatorAction::of(K::negate)},
        {"N", CalculatorAction::of(K::negate)},
        {QString(QChar(0x0442)), CalculatorAction::of(K::negate)},
        {QString(QChar(0x0422)), CalculatorAction::of(K::negate)},
        {QString(QChar(0x00B1)), CalculatorAction::of(K::negate)},
        // Nothing for these.
        {"X", std::nullopt},
        {QString(QChar(0x0425)), std::nullopt},
        {"a", std::nullopt},
        {" ", std::nullopt},
        {"\t", std::nullopt},
        {"^", std::nullopt},
        {"\r\n", std::nullopt},
        {"12", std::nullopt},
        {"", std::nullopt},
        {QString::fromUtf8("٣"), std::nullopt},
    };
    for (const auto& c : cases) {
        // Both sides are std::optional, so a row expecting nullopt fails if stroke returns any
        // action at all.
        EXPECT_EQ(CalculatorAction::stroke(c.typed), c.action) << c.typed.toStdString();
    }
}

// Under each locale the grid is five rows of four keys, and the key at row 4, column 2 is titled
// with that locale's separator. The side column holds backspace above equals.
TEST(CalculatorKeypad, SeparatorKeyFollowsTheLocale) {
    for (const auto& [name, title] : {std::pair{"ru_RU", ","}, std::pair{"en_US", "."}}) {
        LocaleGuard locale(name);
        // The layout is fetched after the guard sets the locale. A layout fixed once and reused
        // would fail the second iteration.
        const auto rows = CalculatorKeypad::rows();
        // ASSERT rather than EXPECT, so a short grid stops the test before rows[4] is indexed.
        ASSERT_EQ(rows.size(), 5);
        for (const auto& row : rows) {
            EXPECT_EQ(row.size(), 4);
        }
        EXPECT_EQ(rows[4][2], (CalculatorKeypad::Key{title, CalculatorAction::of(K::separator)}))
            << name;
    }
    const auto side = CalculatorKeypad::side();
    ASSERT_EQ(side.size(), 2);
    EXPECT_EQ(side[0].action, CalculatorAction::of(K::backspace));
    EXPECT_EQ(side[1].action, CalculatorAction::of(K::equals));
}

// canAppendSeparator is false only when the number at the end already holds a separator, "," or
// ".", and appendingSeparator then returns the text unchanged. After an operator, bracket or
// percent, or on an empty line, it adds a leading zero: "5+" becomes "5+0,". negated removes a
// minus that stands as a sign (at the start, after an operator or after "("), otherwise it inserts
// one. So "5-3" becomes "5--3" and "2--3" becomes "2-3".
TEST(CalculatorInput, SeparatorAndSignRules) {
    const struct {
        const char* text;
        bool canAppend;
        const char* appended;
        const char* negated;
    } cases[] = {
        {"", true, "0,", "-"},          {"12", true, "12,", "-12"},
        {"1,5", false, "1,5", "-1,5"},  {"1,5+2", true, "1,5+2,", "1,5+-2"},
        {"5+", true, "5+0,", "5+-"},    {"(", true, "(0,", "(-"},
        {"2)", true, "2)0,", "2)-"},    {"3%", true, "3%0,", "3%-"},
        {"-12", true, "-12,", "12"},    {"-", true, "-0,", ""},
        {"5+-3", true, "5+-3,", "5+3"}, {"(-2", true, "(-2,", "(2"},
        {"2×-3", true, "2×-3,", "2×3"}, {"5-3", true, "5-3,", "5--3"},
        {"2--3", true, "2--3,", "2-3"}, {"0", true, "0,", "-0"},
        {"1.5", false, "1.5", "-1.5"},
    };
    for (const auto& c : cases) {
        const QString text = line(c.text);
        EXPECT_EQ(CalculatorInput::canAppendSeparator(text), c.canAppend) << c.text;
        // The separator is passed in explicitly. That is why "1.5" stays "1.5" and does not gain a
        // ",".
        EXPECT_EQ(CalculatorInput::appendingSeparator(text, u','), line(c.appended)) << c.text;
        EXPECT_EQ(CalculatorInput::negated(text), line(c.negated)) << c.text;
    }
}

TEST(CalculatorInput, MachineText) {
    // Thin spaces are dropped, "," becomes "." and the display minus becomes ASCII. For example,
    // "−12 345,5" becomes "-12345.5".
    EXPECT_EQ(CalculatorInput::machineText(line("-12_345,5")), QStringLiteral("-12345.5"));
    EXPECT_EQ(CalculatorInput::machineText(line("2×3÷1e-07")),
              QString::fromUtf8("2×3÷1e-07")); // operators stay; the minus becomes ASCII
}

// A recalled value is one operand: it replaces the number being typed and never merges with
// what stands before it.
TEST(CalculatorInput, InsertsAValueAsOneOperand) {
    // The number at the end of the line is dropped and the value takes its place, even half typed
    // as "1," or "2e" or "2+1e+". A negative value is wrapped as "(-3)" after an operator, a
    // closing bracket, a percent or a lone minus, so its sign cannot merge with what precedes it.
    // After "(" or in place of a whole line, it goes in bare.
    const struct {
        const char* text;
        const char* value;
        const char* result;
    } cases[] = {
        {"", "6", "6"},           {"12", "6", "6"},      {"2+", "6", "2+6"},
        {"2+12", "6", "2+6"},     {"5", "-3", "-3"},     {"5+", "-3", "5+(-3)"},
        {"5×", "-3", "5×(-3)"},   {"(", "-3", "(-3"},    {"2)", "-3", "2)(-3)"},
        {"3%", "-3", "3%(-3)"},   {"-", "6", "-6"},      {"-", "-3", "-(-3)"},
        {"-12", "6", "6"},        {"5+-12", "6", "5+6"}, {"5-12", "6", "5-6"},
        {"5-12", "-3", "5-(-3)"}, {"1,", "2,5", "2,5"},  {"1,5e-07", "4", "4"},
        {"2+1e+", "4", "2+4"},    {"2e", "4", "4"},      {"1+2", "1,5e-07", "1+1,5e-07"},
    };
    for (const auto& c : cases) {
        // The arrow in the message separates the line from the inserted value when a row fails.
        EXPECT_EQ(CalculatorInput::insertingValue(line(c.text), line(c.value)), line(c.result))
            << c.text << " ← " << c.value;
    }
}
