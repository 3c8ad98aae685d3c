/*
 * Drives the hot-key field with Qt key, mouse and focus events sent straight to it, and checks
 * four things: whether it is recording, whether it has refused a key, what it writes through the
 * reader and writer pair it was built with, and its label. The fixture's press sends a
 * ShortcutOverride before each KeyPress, as Qt does for a real key, so the field sees both. The
 * state table runs its steps in order on one field, and each step starts from what the step before
 * it left. The other tests reset or set the stored key by hand and call refresh so the field reads
 * it again.
 */
#include "../Design/ViewTesting.h"
#include "QtPrinters.h"

#include "NotchUI/Settings/HotKeyField.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// Short names for the HotKeyCombo modifier flags, used to build the expected combos in the tables
// below.
constexpr quint32 cmd = HotKeyCombo::command;
constexpr quint32 opt = HotKeyCombo::option;
constexpr quint32 ctl = HotKeyCombo::control;
constexpr quint32 sft = HotKeyCombo::shift;

class HotKeyFieldTest : public ::testing::Test {
public:
    // Declared before the field, so it is built first and destroyed last.
    AppearanceReset reset;
    // Takes the place of saved settings: the field reads it through the first lambda and writes it
    // through the second. The second lambda also counts writes, so a test can tell a refused key
    // (no write) from a stored one.
    std::optional<HotKeyCombo> stored;
    int writes = 0;
    HotKeyField field{{[this] { return stored; },
                       [this](const std::optional<HotKeyCombo>& combo) {
                           stored = combo;
                           ++writes;
                       }}};

    // The ShortcutOverride goes first so the field can claim keys that would otherwise trigger a
    // window shortcut, then the KeyPress follows. Both use sendEvent straight to the field, so
    // neither focus nor a shown window is needed.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent override(QEvent::ShortcutOverride, key, modifiers);
        QCoreApplication::sendEvent(&field, &override);
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QCoreApplication::sendEvent(&field, &event);
    }
};

} // namespace

// Each step acts, then recording, rejection, the stored key and the label are checked against its
// row. Rows depend on the key and state left by earlier rows, so reordering them changes what each
// row must expect.
TEST_F(HotKeyFieldTest, StateTable) {
    struct Step {
        const char* what;
        std::function<void(HotKeyFieldTest&)> act;
        bool recording, rejected;
        std::optional<HotKeyCombo> stored;
        QString label;
    };
    const std::vector<Step> steps{
        {"idle, nothing stored", [](auto&) {}, false, false, std::nullopt, "Выключена"},
        {"click starts", [](auto& t) { t.field.click(); }, true, false, std::nullopt,
         "Нажмите сочетание"},
        {"shift alone with a letter is refused",
         [](auto& t) { t.press(Qt::Key_A, Qt::ShiftModifier); }, true, true, std::nullopt,
         "Нажмите сочетание"},
        {"a lone modifier records nothing",
         [](auto& t) { t.press(Qt::Key_Control, Qt::ControlModifier); }, true, true, std::nullopt,
         "Нажмите сочетание"},
        {"control-option-J is stored",
         [](auto& t) { t.press(Qt::Key_J, Qt::ControlModifier | Qt::AltModifier); }, false, false,
         HotKeyCombo{38, ctl | opt}, ""},
        {"click starts again", [](auto& t) { t.field.click(); }, true, false,
         HotKeyCombo{38, ctl | opt}, "Нажмите сочетание"},
        {"delete with command is refused, the key kept",
         [](auto& t) { t.press(Qt::Key_Backspace, Qt::MetaModifier); }, true, true,
         HotKeyCombo{38, ctl | opt}, "Нажмите сочетание"},
        {"forward delete is refused too", [](auto& t) { t.press(Qt::Key_Delete, Qt::AltModifier); },
         true, true, HotKeyCombo{38, ctl | opt}, "Нажмите сочетание"},
        {"command-escape cancels, the hint stays",
         [](auto& t) { t.press(Qt::Key_Escape, Qt::MetaModifier); }, false, true,
         HotKeyCombo{38, ctl | opt}, ""},
        {"click clears the hint", [](auto& t) { t.field.click(); }, true, false,
         HotKeyCombo{38, ctl | opt}, "Нажмите сочетание"},
        {"a second click stops, the key kept", [](auto& t) { t.field.click(); }, false, false,
         HotKeyCombo{38, ctl | opt}, ""},
        {"F13 alone is accepted",
         [](auto& t) {
             t.field.click();
             t.press(Qt::Key_F13);
         },
         false, false, HotKeyCombo{105, 0}, ""},
        {"Caps Lock and keypad flags are dropped",
         [](auto& t) {
             t.field.click();
             t.press(Qt::Key_K, Qt::ControlModifier | Qt::KeypadModifier | Qt::GroupSwitchModifier);
         },
         false, false, HotKeyCombo{40, ctl}, ""},
        {"window shortcuts and Tab are recorded",
         [](auto& t) {
             t.field.click();
             t.press(Qt::Key_Tab, Qt::MetaModifier | Qt::ShiftModifier);
         },
         false, false, HotKeyCombo{48, cmd | sft}, ""},
        {"command with a key that has no name is refused",
         [](auto& t) {
             t.field.click();
             t.press(Qt::Key_VolumeUp, Qt::MetaModifier);
         },
         true, true, HotKeyCombo{48, cmd | sft}, "Нажмите сочетание"},
        {"clear empties and ends recording", [](auto& t) { t.field.clear(); }, false, false,
         std::nullopt, "Выключена"},
    };
    for (const Step& step : steps) {
        step.act(*this);
        SCOPED_TRACE(step.what);
        EXPECT_EQ(field.isRecording(), step.recording);
        EXPECT_EQ(field.isRejected(), step.rejected);
        EXPECT_EQ(stored, step.stored);
        // A stored key shows as its glyphs while idle.
        const QString label = step.stored && !step.recording ? step.stored->display() : step.label;
        EXPECT_EQ(field.label(), label);
    }
}

// Refused presses (a bare letter, shift with a letter, control with backspace) must never reach
// the writer. Only the accepted Control-Option-Space and the clear() call each add one write.
TEST_F(HotKeyFieldTest, OnlyValidCombinationsOrEmptyAreWritten) {
    field.click();
    press(Qt::Key_A);
    press(Qt::Key_A, Qt::ShiftModifier);
    press(Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(writes, 0);
    press(Qt::Key_Space, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(stored, (HotKeyCombo{49, ctl | opt}));
    field.clear();
    EXPECT_EQ(writes, 2);
    EXPECT_FALSE(stored.has_value());
}

TEST_F(HotKeyFieldTest, ClearButtonKeepsItsPlaceAndIsOffWhileEmpty) {
    // The size hint is taken while nothing is stored and compared after a key is stored, so the
    // clear button's space is held even while the button is disabled.
    const QSize empty = field.sizeHint();
    EXPECT_FALSE(field.clearButton()->isEnabled());
    // Writing the backing value directly does not notify the field; refresh makes it read the
    // value again through the reader lambda.
    stored = HotKeyCombo{45, cmd | opt};
    field.refresh();
    EXPECT_TRUE(field.clearButton()->isEnabled());
    EXPECT_EQ(field.sizeHint(), empty);
    EXPECT_EQ(field.clearButton()->toolTip(), "Выключить горячую клавишу");
    EXPECT_EQ(field.clearButton()->accessibleName(), "Выключить горячую клавишу");
    field.clearButton()->click();
    EXPECT_FALSE(stored.has_value());
}

TEST_F(HotKeyFieldTest, HidingOrLosingFocusEndsRecording) {
    field.show();
    field.click();
    ASSERT_TRUE(field.isRecording());
    // A FocusOut sent directly must end recording, as hide() must. A valid combination pressed
    // afterwards, while idle, must not be stored.
    QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(&field, &out);
    EXPECT_FALSE(field.isRecording());
    field.click();
    field.hide();
    EXPECT_FALSE(field.isRecording());
    // Idle, keys pass by.
    press(Qt::Key_J, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(stored.has_value());
}

TEST_F(HotKeyFieldTest, ClickOnTheBoxToggles) {
    field.resize(field.sizeHint());
    // Points are in field coordinates after resizing to the size hint: y 13 falls on the box and y
    // 36 below it, where the rejection hint is drawn.
    QTest::mouseClick(&field, Qt::LeftButton, {}, QPoint(60, 13));
    EXPECT_TRUE(field.isRecording());
    QTest::mouseClick(&field, Qt::LeftButton, {}, QPoint(60, 13));
    EXPECT_FALSE(field.isRecording());
    // Below the box (where the hint hangs) is not the box.
    QTest::mouseClick(&field, Qt::LeftButton, {}, QPoint(60, 36));
    EXPECT_FALSE(field.isRecording());
}

TEST_F(HotKeyFieldTest, Snapshots) {
    struct Case {
        const char* name;
        bool dark;
        std::function<void(HotKeyFieldTest&)> state;
    };
    const std::vector<Case> cases{
        {"hotkey-field-off-dark", true, [](auto&) {}},
        {"hotkey-field-stored-dark", true,
         [](auto& t) {
             t.stored = HotKeyCombo{49, ctl | opt};
             t.field.refresh();
         }},
        {"hotkey-field-recording-dark", true, [](auto& t) { t.field.click(); }},
        {"hotkey-field-rejected-light", false,
         [](auto& t) {
             t.field.click();
             t.press(Qt::Key_A, Qt::ShiftModifier);
         }},
    };
    // Every case starts from the same base: nothing stored, recording cancelled, the field
    // refreshed. Only then is the case's own state applied, and the width grows by 40 pixels
    // before rendering.
    for (const Case& c : cases) {
        // Dark cases use the black theme. Light cases use the system theme with the system
        // reported as light.
        Appearance::shared().setTheme(c.dark ? NotchTheme::black : NotchTheme::system);
        Appearance::shared().setSystemIsDark(c.dark);
        stored.reset();
        field.cancel();
        field.refresh();
        c.state(*this);
        field.resize(field.sizeHint() + QSize(40, 0));
        EXPECT_TRUE(
            saveSnapshot(render(field, c.dark ? Qt::black : QColor(247, 247, 247)), c.name));
    }
}

TEST_F(HotKeyFieldTest, DesktopNotationFitsTheBox) {
    // Every suggestion and the three modifiers a letterless key needs show whole at every panel
    // scale; only longer ones (all four modifiers and Space) are elided.
    QList<HotKeyCombo> combos(HotKeyCombo::candidates().begin(), HotKeyCombo::candidates().end());
    // Beyond the candidates, two three-modifier combos are added to show that they are not
    // shortened either.
    combos << HotKeyCombo{49, ctl | opt | cmd} << HotKeyCombo{123, ctl | opt | cmd};
    // For every panel scale, each combo's shown label must equal its full display() text, which
    // means nothing was elided.
    for (const PanelScale scale : OptionTraits<PanelScale>::cases) {
        Appearance::shared().setScale(scale);
        for (const HotKeyCombo& combo : combos) {
            stored = combo;
            field.refresh();
            EXPECT_EQ(field.shownLabel(), combo.display()) << rawValue(scale).toStdString();
        }
    }
}
