/*
 * Tests the calculator pane against the CalculatorModel it shows. Keys are clicked by their titles
 * through the pane, or the model is driven directly. Each test then reads back the main line,
 * status line, hint, history rows, memory badge, key colours and the drawn font. The fixture
 * routes the model's clipboard writes into a list, so copying never touches the system clipboard.
 * Keypad geometry is checked separately as a static function over several areas, with no widget.
 */
#include "ToolsTesting.h"

#include "NotchCore/Tools/CalculatorModel.h"
#include "NotchUI/Components/PillButton.h"
#include "NotchUI/Design/Fonts.h"
#include "NotchUI/Pages/CalcButton.h"
#include "NotchUI/Pages/CalculatorPane.h"

#include <QEnterEvent>
#include <QLocale>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// The Unicode minus sign, which the M− memory key uses in its label instead of an ASCII hyphen.
const QString minus = QStringLiteral("\u2212");

class CalculatorPaneTest : public ToolsPageFixture {
protected:
    CalculatorPaneTest() {
        // Copies land in `copied` and always report success, so the copy test reads the list
        // instead of the system clipboard.
        calculator.writeToClipboard = [this](const QString& text) {
            copied << text;
            return true;
        };
    }
    CalculatorPane& pane() { return *openPage().calculatorPane(); }
    // Each character of `titles` is clicked as one key title, so "12+3" clicks four keys. A title
    // longer than one character can't be pressed this way.
    void press(const QString& titles) {
        for (const QChar title : titles) {
            click(pane().keyTitled(QString(title)));
        }
    }

    // Bound from the fixture's `model` before the constructor body runs, so the clipboard hook
    // above can be set on it.
    CalculatorModel& calculator = model.calculator();
    QStringList copied;
};

// An untouched model shows "0", a blank status and the hint, and has no history rows.
TEST_F(CalculatorPaneTest, AnEmptyCalculatorShowsZeroAndTheHint) {
    CalculatorPane& shown = pane();
    EXPECT_EQ(shown.mainText(), "0");
    EXPECT_EQ(shown.statusText().trimmed(), QString());
    EXPECT_TRUE(shown.showsHint());
    EXPECT_EQ(shown.historyRowCount(), 0);
    snapshots(QStringLiteral("calculator-empty"));
}

// Before "=", the status line previews the result "15". Pressing "=" moves the result to the main
// line and records exactly one history row, which makes the hint go away.
TEST_F(CalculatorPaneTest, TheFirstResultAddsARowAndDropsTheHint) {
    CalculatorPane& shown = pane();
    press(QStringLiteral("12+3"));
    EXPECT_EQ(shown.mainText(), "12+3");
    EXPECT_EQ(shown.statusText(), "15");
    press(QStringLiteral("="));
    EXPECT_EQ(shown.mainText(), "15");
    EXPECT_FALSE(shown.showsHint());
    ASSERT_EQ(shown.historyRowCount(), 1);

    // A history row puts its result back on the line.
    press(QStringLiteral("C"));
    EXPECT_EQ(shown.mainText(), "0");
    click(shown.historyRow(0));
    EXPECT_EQ(shown.mainText(), "15");
}

// Memory holds 0.875 from 7÷8 because M+ is clicked after "=". The page status then shows the "M"
// badge. The open "(4+" adds no history row and leaves an unfinished expression for the snapshot.
TEST_F(CalculatorPaneTest, HistoryAndTheMemoryBadge) {
    CalculatorPane& shown = pane();
    press(QStringLiteral("12345×2="));
    press(QStringLiteral("7÷8="));
    click(shown.memoryKeys().at(0)); // M+
    press(QStringLiteral("(4+"));
    ASSERT_EQ(shown.historyRowCount(), 2);
    EXPECT_EQ(calculator.memory(), 0.875);
    EXPECT_EQ(page->statusText(), "M");
    snapshots(QStringLiteral("calculator-history"));
}

// The keys are ordered M+, M−, MR, MC. M+ on "2+3" stores 5, and M− with 4 on the line leaves 1.
// MR appends 1 after "2+", and MC leaves the memory empty.
TEST_F(CalculatorPaneTest, MemoryKeysActOnTheModel) {
    CalculatorPane& shown = pane();
    const QList<PillButton*> keys = shown.memoryKeys();
    ASSERT_EQ(keys.size(), 4);
    EXPECT_EQ(keys[1]->label(), QStringLiteral("M") + minus);
    press(QStringLiteral("2+3"));
    click(keys[0]); // M+ stores 5
    press(QStringLiteral("C4"));
    click(keys[1]); // M− leaves 1
    EXPECT_EQ(calculator.memory(), 1);
    press(QStringLiteral("C2+"));
    click(keys[2]); // MR
    EXPECT_EQ(shown.mainText(), "2+1");
    click(keys[3]); // MC
    EXPECT_FALSE(calculator.memory().has_value());
}

// With only "0" on the line, a click copies nothing and says so. After 1234÷10 the clipboard
// receives "123.4" with a point.
TEST_F(CalculatorPaneTest, AClickOnTheLineCopiesOrSaysThereIsNothing) {
    CalculatorPane& shown = pane();
    click(shown.mainLine());
    EXPECT_EQ(shown.statusText(), QStringLiteral("Пока нечего копировать"));
    EXPECT_TRUE(copied.isEmpty());

    press(QStringLiteral("1234÷10"));
    click(shown.mainLine());
    EXPECT_EQ(copied, QStringList{QStringLiteral("123.4")});
    EXPECT_EQ(shown.statusText(), QStringLiteral("Скопировано"));
    EXPECT_EQ(shown.mainLine()->toolTip(), QStringLiteral("Нажмите, чтобы скопировать"));
}

// Dividing by zero leaves "5÷0" on the main line and shows the error in the warning colour. The
// next key, "2", brings back a normal preview, 2,5, in the secondary colour.
TEST_F(CalculatorPaneTest, AnErrorShowsInTheWarningInkUntilTheNextKey) {
    CalculatorPane& shown = pane();
    press(QStringLiteral("5÷0="));
    EXPECT_EQ(shown.mainText(), QStringLiteral("5÷0"));
    EXPECT_EQ(shown.statusText(), QStringLiteral("Деление на ноль"));
    EXPECT_EQ(shown.statusColor(), Palette::warning());
    snapshots(QStringLiteral("calculator-error"));

    press(QStringLiteral("2"));
    EXPECT_EQ(shown.statusText(), QStringLiteral("2,5"));
    EXPECT_EQ(shown.statusColor(), Palette::textSecondary());
}

// Typed characters go through `key()`, which returns true for each accepted key. "*" is shown as
// "×".
TEST_F(CalculatorPaneTest, TypedKeysShowOnTheLine) {
    CalculatorPane& shown = pane();
    for (const QString& key : {QStringLiteral("7"), QStringLiteral("*"), QStringLiteral("6")}) {
        EXPECT_TRUE(calculator.key(key));
    }
    EXPECT_EQ(shown.mainText(), QStringLiteral("7×6"));
    EXPECT_EQ(shown.statusText(), "42");
}

// Eight digits fit at no more than the base size. After 60 more digits the font stops at half the
// base, rounded up (a base of 25 gives 13). The line then loses its start behind U+2026 and keeps
// its end "789" from i = 57, 58, 59, and the drawn width still fits the line.
TEST_F(CalculatorPaneTest, ALongLineShrinksToHalfThenLosesItsStart) {
    CalculatorPane& shown = pane();
    const int base = shown.drawnMainFont().pixelSize();
    for (int i = 0; i < 8; ++i) {
        calculator.digit(u'8');
    }
    EXPECT_EQ(shown.drawnMainText(), shown.mainText());
    EXPECT_LE(shown.drawnMainFont().pixelSize(), base);

    for (int i = 0; i < 60; ++i) {
        calculator.digit(QChar(u'0' + i % 10));
    }
    EXPECT_GE(shown.drawnMainFont().pixelSize(), (base + 1) / 2);
    EXPECT_TRUE(shown.drawnMainText().startsWith(QChar(0x2026)));
    EXPECT_TRUE(shown.drawnMainText().endsWith(QStringLiteral("789")));
    EXPECT_LE(QFontMetricsF(shown.drawnMainFont()).horizontalAdvance(shown.drawnMainText()),
              shown.mainLine()->width());
}

// The keypad is 20 keys in 4 columns and 5 rows, plus a side column with backspace over a tall
// equals key, all 5 apart. A column is (width − 4·5)/5: (245−20)/5 = 45. A row is (height −
// 4·5)/5: (120−20)/5 = 20. Both are floored at 1, as in the 20 and 24 wide cases.
TEST(CalculatorKeypadFrames, RowsColumnsAndTheSideKeys) {
    const struct {
        QSizeF area;
        double column;
        double row;
        double equals;
    } cases[] = {
        {{245, 120}, 45, 20, 95},
        {{20, 120}, 1, 20, 95},
        {{24, 20}, 1, 1, 19},
        {{270, 207}, 50, 37.4, 164.6},
    };
    for (const auto& c : cases) {
        const auto frames = CalculatorPane::keypadFrames(QRectF(QPointF(10, 0), c.area));
        ASSERT_EQ(frames.keys.size(), 20);
        for (const QRectF& key : frames.keys) {
            EXPECT_DOUBLE_EQ(key.width(), c.column);
            EXPECT_DOUBLE_EQ(key.height(), c.row);
        }
        // The fourth key of the last row and the side column, 5 apart.
        EXPECT_NEAR(frames.keys[19].bottom(), 4 * c.row + 4 * 5 + c.row, 1e-9);
        EXPECT_NEAR(frames.backspace.left(), frames.keys[3].right() + 5, 1e-9);
        EXPECT_DOUBLE_EQ(frames.backspace.height(), c.row);
        EXPECT_DOUBLE_EQ(frames.equals.top(), frames.backspace.bottom() + 5);
        // Equals spans the four rows below backspace and the three gaps between them: 4·20+15 =
        // 95, 4·37.4+15 = 164.6, and with rows floored at 1, 4·1+15 = 19.
        EXPECT_NEAR(frames.equals.height(), c.equals, 1e-9);
        EXPECT_DOUBLE_EQ(frames.equals.width(), c.column);
    }
}

// A 120 high pane gives the same 95 and 20 heights as the first keypad case, so the keypad takes
// the whole pane height. At 140 wide, every key stays at least 1 wide.
TEST_F(CalculatorPaneTest, TheKeypadFillsThePaneHeight) {
    CalculatorPane& shown = pane();
    shown.resize(shown.width(), 120);
    EXPECT_EQ(shown.keyTitled(QStringLiteral("="))->height(), 95);
    EXPECT_EQ(shown.keyTitled(QStringLiteral("\u232B"))->height(), 20);
    EXPECT_EQ(shown.keyTitled(QStringLiteral("7"))->height(), 20);
    shown.resize(140, 120);
    for (CalcButton* key : shown.keys()) {
        EXPECT_GE(key->width(), 1);
    }
}

// Entering the key dims only the tile, to 0.75 opacity. Leaving restores 1, and the title colour
// never changes.
TEST_F(CalculatorPaneTest, HoverDimsTheTileButNotTheTitle) {
    CalcButton* key = pane().keyTitled(QStringLiteral("+"));
    ASSERT_NE(key, nullptr);
    const QColor title = key->titleColor();
    EXPECT_EQ(key->backgroundOpacity(), 1);
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(key, &enter);
    EXPECT_EQ(key->backgroundOpacity(), 0.75);
    EXPECT_EQ(key->titleColor(), title);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(key, &leave);
    EXPECT_EQ(key->backgroundOpacity(), 1);
}

// The kind comes from the key's action. The separator counts as a digit and "C" counts as other.
TEST_F(CalculatorPaneTest, KeysTakeTheColoursOfTheirKind) {
    CalculatorPane& shown = pane();
    const struct {
        QString title;
        CalcButton::Kind kind;
        QColor text;
        QColor tile;
    } cases[] = {
        {QStringLiteral("7"), CalcButton::Kind::digit, Palette::textPrimary(), Palette::surface()},
        {QStringLiteral(","), CalcButton::Kind::digit, Palette::textPrimary(), Palette::surface()},
        {QStringLiteral("÷"), CalcButton::Kind::operation, Palette::accentOnSurface(),
         Palette::surfaceStrong()},
        {QStringLiteral("="), CalcButton::Kind::equals, Palette::onAccentText(), Palette::accent()},
        {QStringLiteral("C"), CalcButton::Kind::other, Palette::textPrimary(), Palette::surface()},
    };
    for (const auto& c : cases) {
        CalcButton* key = shown.keyTitled(c.title);
        ASSERT_NE(key, nullptr) << c.title.toStdString();
        EXPECT_EQ(CalcButton::kind(key->key().action), c.kind) << c.title.toStdString();
        EXPECT_EQ(key->titleColor(), c.text) << c.title.toStdString();
        EXPECT_EQ(key->backgroundColor(), c.tile) << c.title.toStdString();
    }
}

// The separator key's title follows the default locale when the pane is built, so each case builds
// a fresh pane. The panes share `calculator`, so it is cleared between cases, and the default
// locale is restored at the end for later tests.
TEST_F(CalculatorPaneTest, TheSeparatorKeyFollowsTheLocale) {
    const QLocale before;
    const struct {
        const char* locale;
        QString key;
    } cases[] = {{"ru_RU", QStringLiteral(",")}, {"en_US", QStringLiteral(".")}};
    for (const auto& c : cases) {
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        CalculatorPane fresh(calculator);
        CalcButton* key = fresh.keyTitled(c.key);
        ASSERT_NE(key, nullptr) << c.locale;
        EXPECT_EQ(key->key().action.kind(), CalculatorAction::Kind::separator);
        key->click();
        EXPECT_TRUE(fresh.mainText().endsWith(c.key)) << c.locale;
        calculator.clear();
    }
    QLocale::setDefault(before);
}

} // namespace
