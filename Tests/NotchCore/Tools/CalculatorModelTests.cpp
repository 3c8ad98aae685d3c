/*
 * Drives the calculator model the way the keyboard handler does, one character at a time. It then
 * checks what the model exposes: the input line, the live preview, the error text, the notice, the
 * history, the memory register and the clipboard copy. The fixture pins a Russian locale for its
 * whole lifetime. It also swaps the clipboard writer for a lambda that records each text and
 * returns a flag a test can set, so copy tests need no real clipboard. Models built inside a test
 * body share the fixture's locale because the guard outlives them.
 */
#include "LocaleGuard.h"
#include "NotchCore/Tools/CalculatorModel.h"
#include "QtPrinters.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <limits>

using namespace quillmere;
using quillmere::test::LocaleGuard;

namespace {

// "-" stands for U+2212, "*" for "×", "/" for "÷" and "_" for the thin space in expected texts.
QString shown(const char* text) {
    QString out = QString::fromUtf8(text);
    // Rows use "-", "*", "/" and "_" so tables stay readable. Each is replaced independently, so
    // their order does not matter.
    out.replace(u'-', QChar(0x2212));
    out.replace(u'*', QChar(0x00D7));
    out.replace(u'/', QChar(0x00F7));
    out.replace(u'_', QChar(0x2009));
    return out;
}

std::optional<QString> maybe(const char* text) {
    // A null row field means "expect nothing". It maps to nullopt, which is compared against the
    // model's optional preview and error.
    return text ? std::optional<QString>(shown(text)) : std::nullopt;
}

// Types characters as the keyboard handler would ("\b" is backspace, "n" ±, "c" clear).
void type(CalculatorModel& model, const char* keys) {
    // Each QChar goes to key() as its own one-character string. A multi-character sequence never
    // reaches the model as one key.
    for (QChar c : QString::fromUtf8(keys)) {
        model.key(QString(c));
    }
}

class CalculatorModelTest : public ::testing::Test {
protected:
    CalculatorModelTest() {
        // The lambda captures this, so it must not outlive the fixture. It records the text before
        // returning the flag, which lets a test see what a failed write tried to copy.
        model.writeToClipboard = [this](const QString& text) {
            copied.push_back(text);
            return clipboardWorks;
        };
    }

    // Members are built in declaration order. The guard is constructed before the model and
    // destroyed after it, so the model sees the Russian locale from its first moment.
    LocaleGuard locale{"ru_RU"};
    CalculatorModel model;
    std::vector<QString> copied;
    bool clipboardWorks = true;
};

} // namespace

// One row per key sequence. The history column counts successful "=" presses only. After "=", a
// digit starts a new line while an operator or percent continues from the result. A failed "="
// leaves the line and sets an error that the next edit clears. A preview appears only when the
// line evaluates to a displayed value differing from the line: "007" previews 7, "12345" previews
// "12 345", and "5" none.
TEST_F(CalculatorModelTest, KeySequences) {
    const struct {
        const char* keys;
        const char* input;
        const char* preview;
        const char* error;
        int history;
    } cases[] = {
        {"2+3", "2+3", "5", nullptr, 0},
        {"2+3=", "5", nullptr, nullptr, 1},
        {"2+3=4", "4", nullptr, nullptr, 1},
        {"2+3=+", "5+", nullptr, nullptr, 1},
        {"2+3=+1", "5+1", "6", nullptr, 1},
        {"(2+3", "(2+3", "5", nullptr, 0},
        {"(2+3=", "5", nullptr, nullptr, 1},
        {"5=", "5", nullptr, nullptr, 1},
        {"5==", "5", nullptr, nullptr, 1}, // "=" twice does not repeat
        {"=", "", nullptr, nullptr, 0},
        {"5/0=", "5/0", nullptr, "Деление на ноль", 0},
        {"5/0=\b1", "5/1", "5", nullptr, 0}, // the next edit removes the error
        {"5+(=", "5+(", nullptr, "Не считается", 0},
        {"1e", "1", nullptr, nullptr, 0}, // "e" is not a calculator key
        {"-", "-", nullptr, nullptr, 0},
        {"+", "", nullptr, nullptr, 0},
        {"*", "", nullptr, nullptr, 0},
        {"5+*", "5*", nullptr, nullptr, 0},
        {"5*-", "5-", nullptr, nullptr, 0},
        {",", "0,", "0", nullptr, 0},
        {"1,5,", "1,5", nullptr, nullptr, 0},
        {"1.5", "1,5", nullptr, nullptr, 0}, // either key types the locale's separator
        {")", "", nullptr, nullptr, 0},
        {"(%", "(", nullptr, nullptr, 0},
        {"5+%", "5+", nullptr, nullptr, 0},
        {"50+10%", "50+10%", "55", nullptr, 0},
        {"(1)%", "(1)%", "0,01", nullptr, 0},
        {"12345", "12345", "12_345", nullptr, 0},
        {"007", "007", "7", nullptr, 0},
        {"5+", "5+", nullptr, nullptr, 0},
        {"5+3n", "5+-3", "2", nullptr, 0},
        {"n", "-", nullptr, nullptr, 0},
        {"2+3=n", "-5", nullptr, nullptr, 1},
        {"2+3=(", "(", nullptr, nullptr, 1},
        {"2+3=,", "0,", "0", nullptr, 1},
        {"2+3=)", "5", nullptr, nullptr, 1},
        {"2+3=%", "5%", "0,05", nullptr, 1},
        {"2+3=\b", "", nullptr, nullptr, 1},
        {"12\b", "1", nullptr, nullptr, 0},
        {"\b", "", nullptr, nullptr, 0},
        {"2+3c", "", nullptr, nullptr, 0},
        {"1/3=", "0,33333333", nullptr, nullptr, 1},
        {"99999*99999=", "9_999_800_001", nullptr, nullptr, 1},
        {"1/7*1e", "1/7*1", "0,14285714", nullptr, 0},
    };
    for (const auto& c : cases) {
        // Each row gets a new model so history and memory cannot leak between rows. The fixture's
        // guard still sets the locale.
        CalculatorModel fresh;
        type(fresh, c.keys);
        EXPECT_EQ(fresh.input(), shown(c.input)) << c.keys;
        EXPECT_EQ(fresh.preview(), maybe(c.preview)) << c.keys;
        EXPECT_EQ(fresh.errorText(), maybe(c.error)) << c.keys;
        EXPECT_EQ(fresh.history().size(), c.history) << c.keys;
    }
}

// Entries are newest first and capped at three. After four successful presses, the first "(2+3"
// entry is gone and index 2 holds the oldest kept result, "1".
TEST_F(CalculatorModelTest, HistoryKeepsTheLastThreeResults) {
    type(model, "(2+3=");
    ASSERT_EQ(model.history().size(), 1);
    // The expression is stored as typed, with the unclosed bracket, not as the evaluator completed
    // it.
    EXPECT_EQ(model.history()[0].expression, shown("(2+3")); // open bracket as typed
    EXPECT_EQ(model.history()[0].result, shown("5"));

    type(model, "c1=c2=c3=");
    ASSERT_EQ(model.history().size(), 3);
    EXPECT_EQ(model.history()[0].result, shown("3"));
    EXPECT_EQ(model.history()[2].result, shown("1"));
    EXPECT_NE(model.history()[0].id, model.history()[1].id);

    // A failed "=" adds nothing.
    type(model, "c1/0=");
    EXPECT_EQ(model.history().size(), 3);
}

TEST_F(CalculatorModelTest, HistoryPickStartsFromAResult) {
    type(model, "12345=");
    const CalculatorModel::Entry entry = model.history().front();
    type(model, "c7+");
    // use() puts the entry's raw result on the line without grouping and marks it as a result. "="
    // then has nothing to do, a digit replaces it, and an operator continues from it.
    model.use(entry);
    EXPECT_EQ(model.input(), QStringLiteral("12345")); // no thin space on the line
    EXPECT_EQ(model.preview(), std::nullopt);
    // equals() reports whether it evaluated anything. On a line already marked as a result it
    // returns false.
    EXPECT_FALSE(model.equals()); // already a result
    type(model, "4");
    EXPECT_EQ(model.input(), QStringLiteral("4"));

    model.use(entry);
    type(model, "+1");
    EXPECT_EQ(model.input(), QStringLiteral("12345+1"));
}

// The error goes away on clear() and on use(). The notice goes away on the next key, here the "1"
// typed after a failed copy.
TEST_F(CalculatorModelTest, MessagesClearOnTheNextChange) {
    type(model, "5/0=");
    ASSERT_TRUE(model.errorText());
    model.clear();
    EXPECT_EQ(model.errorText(), std::nullopt);

    type(model, "5/0=");
    // Entry is built as id, expression, result.
    model.use({QUuid::createUuid(), "1", "1"});
    EXPECT_EQ(model.errorText(), std::nullopt);

    type(model, "c");
    model.copyResult();
    ASSERT_TRUE(model.notice());
    type(model, "1");
    EXPECT_EQ(model.notice(), std::nullopt);
}

// M+ and M− take the value of the current line. When the line does not evaluate, memory stays as
// it was, including unset. Trace: 5, plus 5 gives 10, minus 4 gives 6. "1+" leaves 6. Recall then
// inserts 6 after the operator, giving "1+6" with preview 7.
TEST_F(CalculatorModelTest, MemoryKeys) {
    model.memoryAdd(); // nothing on the line
    EXPECT_EQ(model.memory(), std::nullopt);
    type(model, "2+3");
    model.memoryAdd();
    EXPECT_EQ(model.memory(), 5);
    model.memoryAdd();
    EXPECT_EQ(model.memory(), 10);
    type(model, "c4");
    model.memorySubtract();
    EXPECT_EQ(model.memory(), 6);
    type(model, "c1+");
    model.memorySubtract(); // "1+" does not read
    EXPECT_EQ(model.memory(), 6);
    model.memoryRecall();
    EXPECT_EQ(model.input(), shown("1+6"));
    EXPECT_EQ(model.preview(), shown("7"));
    model.memoryClear();
    EXPECT_EQ(model.memory(), std::nullopt);
    // After memoryClear the register is empty, and recall leaves the line untouched.
    model.memoryRecall(); // nothing to recall
    EXPECT_EQ(model.input(), shown("1+6"));
}

// Recall puts the register in as one value, never glued onto the number being typed.
TEST_F(CalculatorModelTest, RecallInsertsOneValue) {
    // Each row stores a value with M+, clears, types the keys, then recalls. Recall follows the
    // insertion rules of the input tests, so a negative register after an operator goes in
    // bracketed.
    const struct {
        const char* stored; // typed, then M+
        const char* keys;
        const char* input;
        const char* preview;
    } cases[] = {
        {"6", "12", "6", nullptr},
        {"3n", "5", "-3", nullptr},
        {"3n", "5+", "5+(-3)", "2"},
        {"3n", "5-", "5-(-3)", "8"},
        {"0,5", "2*", "2*0,5", "1"},
        {"123456", "", "123456", "123_456"}, // the line holds no thin space
        {"6", "2+3=", "6", nullptr},         // after "=" a new expression starts
    };
    // A new model per row keeps each stored value from adding to the last.
    for (const auto& c : cases) {
        CalculatorModel calc;
        type(calc, c.stored);
        calc.memoryAdd();
        type(calc, "c");
        type(calc, c.keys);
        calc.memoryRecall();
        EXPECT_EQ(calc.input(), shown(c.input)) << c.stored << " then " << c.keys;
        EXPECT_EQ(calc.preview(), maybe(c.preview)) << c.stored << " then " << c.keys;
    }
}

TEST_F(CalculatorModelTest, MemoryThatWouldOverflowKeepsItsValue) {
    // 1e308 added to itself would be infinite, so the second M+ must leave the register at 1e308.
    // Recall shows it in scientific form.
    model.use({QUuid::createUuid(), {}, "1e+308"});
    model.memoryAdd();
    model.memoryAdd();
    EXPECT_EQ(model.memory(), 1e308);
    model.memoryRecall();
    EXPECT_EQ(model.input(), shown("1e+308"));
}

// Copy writes the preview when there is one, else the line if the line is itself a number. In both
// cases it writes the machine form, with no thin space, an ASCII minus and "." as separator. With
// nothing to copy, it returns false, sets a notice and never calls the writer.
TEST_F(CalculatorModelTest, CopiesTheMachineFormOfTheValue) {
    EXPECT_FALSE(model.copyResult());
    EXPECT_EQ(model.notice(), QStringLiteral("Пока нечего копировать"));
    EXPECT_TRUE(copied.empty());

    type(model, "-12345,5+0");
    ASSERT_EQ(model.preview(), shown("-12_345,5"));
    EXPECT_TRUE(model.copyResult());
    EXPECT_EQ(copied, std::vector<QString>{"-12345.5"});
    EXPECT_EQ(model.notice(), QStringLiteral("Скопировано"));

    type(model, "c7");
    EXPECT_TRUE(model.copyResult()); // the line is itself the number
    EXPECT_EQ(copied.back(), QStringLiteral("7"));

    type(model, "+");
    // Two copies so far. The failed copy must not have reached the writer.
    EXPECT_FALSE(model.copyResult()); // "7+" has no value and no preview
    EXPECT_EQ(copied.size(), 2u);
}

TEST_F(CalculatorModelTest, FailedClipboardWriteIsNotReportedAsCopied) {
    // A writer returning false makes copyResult return false with a failure notice. The text was
    // still handed over, as the recorded vector shows.
    clipboardWorks = false;
    type(model, "2+3");
    EXPECT_FALSE(model.copyResult());
    EXPECT_EQ(copied, std::vector<QString>{"5"});
    EXPECT_EQ(model.notice(), QStringLiteral("Не удалось скопировать"));

    // With no writer at all, copyResult also returns false rather than reporting a copy.
    model.writeToClipboard = nullptr;
    EXPECT_FALSE(model.copyResult());
}

// No fixture here, so the model keeps its default writer. The real clipboard must receive the
// machine text of the preview, here "125".
TEST(CalculatorClipboard, DefaultWriterPutsThePlainNumberOnTheClipboard) {
    LocaleGuard locale("ru_RU");
    CalculatorModel model;
    type(model, "1000/8");
    ASSERT_TRUE(model.copyResult());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("125"));
}

TEST_F(CalculatorModelTest, PublishesOnlyRealChanges) {
    // The spies count emitted signals. A key that changes nothing must emit nothing.
    QSignalSpy input(&model, &CalculatorModel::inputChanged);
    QSignalSpy preview(&model, &CalculatorModel::previewChanged);
    type(model, ")+*"); // nothing applies on an empty line
    EXPECT_EQ(input.count(), 0);
    type(model, "2+3");
    // Three keys, three input changes. The preview changes once, when "2+3" first gives a value.
    EXPECT_EQ(input.count(), 3);
    EXPECT_EQ(preview.count(), 1); // "2" and "2+" have none, "2+3" shows 5
}
