/*
 * Tests the menu bar that MainMenu builds: an edit menu and a window menu with fixed titles,
 * entries and shortcuts, installed into a QMainWindow or into a plain widget's layout. Triggering
 * an entry by its object name, or pressing its key, acts on the focused widget. Standard text
 * widgets run their own editing. A widget with undoText/redoText or undo/redo slots gets those
 * instead, and one with none is left alone. The window entries act only on the active window, so
 * every fixture test first asserts that activation succeeded.
 */
#include "QtPrinters.h"

#include "NotchUI/Input/MainMenu.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

// A text view with its own undo history, as the note editor keeps one.
class HistoryEditor : public QPlainTextEdit {
    Q_OBJECT

public:
    // Slot names in call order, so a test can compare the whole sequence at once.
    QStringList calls;

public slots:
    // Only records the call and leaves the document as it is, so unchanged text shows that the
    // standard undo did not run as well.
    void undoText() { calls << QStringLiteral("undoText"); }
    void redoText() { calls << QStringLiteral("redoText"); }
};

// A focusable widget that only knows undo and redo of its own.
class PlainUndoWidget : public QWidget {
    Q_OBJECT

public:
    // A plain QWidget takes no focus by default, and focus() asserts that focus really lands.
    PlainUndoWidget() { setFocusPolicy(Qt::StrongFocus); }
    QStringList calls;

public slots:
    void undo() { calls << QStringLiteral("undo"); }
    void redo() { calls << QStringLiteral("redo"); }
};

// "Title|shortcut" of each entry of a menu, separators as "-".
QStringList entries(const QMenu& menu) {
    QStringList out;
    for (const QAction* action : menu.actions()) {
        // PortableText spells keys the same on every platform, as in "Ctrl+Shift+Z", so the
        // expected strings stay fixed.
        out << (action->isSeparator()
                    ? QStringLiteral("-")
                    : action->text() + QLatin1Char('|') +
                          action->shortcut().toString(QKeySequence::PortableText));
    }
    return out;
}

QAction* item(QMenuBar& bar, const char* key) {
    // findChild searches recursively by object name, reaching actions inside the submenus; it
    // gives nullptr when no action has that name.
    return bar.findChild<QAction*>(QString::fromLatin1(key));
}

// A window with the menu installed, shown and active, holding one widget of each kind.
class MainMenuWindow : public ::testing::Test {
protected:
    MainMenuWindow() {
        // The layout must exist before install, which puts the bar into a plain widget's layout.
        auto* layout = new QVBoxLayout(&window);
        for (QWidget* widget :
             std::initializer_list<QWidget*>{lineEdit, plainText, history, plainUndo, button}) {
            layout->addWidget(widget);
        }
        // The layout reparented each widget to the window, which deletes them with itself.
        bar = MainMenu::install(&window);
        window.show();
        QApplication::setActiveWindow(&window);
        // Kept for each test to assert first, since keys and window items need the window active.
        activated = QTest::qWaitForWindowActive(&window);
    }

    void focus(QWidget* widget) {
        widget->setFocus(Qt::OtherFocusReason);
        // A failed ASSERT only returns from this helper; the calling test goes on.
        ASSERT_EQ(QApplication::focusWidget(), widget);
    }
    void trigger(const char* key) {
        QAction* action = item(*bar, key);
        // The key names the missing action in the failure message.
        ASSERT_NE(action, nullptr) << key;
        action->trigger();
    }

    QWidget window;
    QLineEdit* lineEdit = new QLineEdit;
    QPlainTextEdit* plainText = new QPlainTextEdit;
    HistoryEditor* history = new HistoryEditor;
    PlainUndoWidget* plainUndo = new PlainUndoWidget;
    // Has no editing slots of any kind, so it stands for a widget the edit items must not reach.
    QPushButton* button = new QPushButton(QStringLiteral("Кнопка"));
    QMenuBar* bar = nullptr;
    bool activated = false;
};

} // namespace

TEST(MainMenu, EditThenWindowWithTheirItemsInOrder) {
    // Built without a parent, so the unique_ptr owns and deletes it.
    std::unique_ptr<QMenuBar> bar(MainMenu::make());
    const QList<QAction*> menus = bar->actions();
    ASSERT_EQ(menus.size(), 2);
    EXPECT_EQ(menus.at(0)->text(), QStringLiteral("Правка"));
    EXPECT_EQ(menus.at(1)->text(), QStringLiteral("Окно"));
    ASSERT_NE(menus.at(0)->menu(), nullptr);
    ASSERT_NE(menus.at(1)->menu(), nullptr);
    EXPECT_EQ(entries(*menus.at(0)->menu()),
              (QStringList{"Отменить|Ctrl+Z", "Повторить|Ctrl+Shift+Z", "-", "Вырезать|Ctrl+X",
                           "Скопировать|Ctrl+C", "Вставить|Ctrl+V", "Выбрать все|Ctrl+A"}));
    EXPECT_EQ(entries(*menus.at(1)->menu()),
              (QStringList{"Свернуть|Ctrl+M", "Закрыть окно|Ctrl+W"}));
    EXPECT_EQ(menus.at(0)->menu()->title(), QStringLiteral("Правка"));
}

TEST(MainMenu, InstallsIntoAMainWindowOrALayout) {
    QMainWindow main;
    QMenuBar* bar = MainMenu::install(&main);
    EXPECT_EQ(main.menuBar(), bar);

    QWidget plain;
    auto* layout = new QVBoxLayout(&plain);
    bar = MainMenu::install(&plain);
    EXPECT_EQ(layout->menuBar(), bar);
    EXPECT_EQ(bar->parentWidget(), &plain);

    // A null target gives no bar rather than one without a home.
    EXPECT_EQ(MainMenu::install(nullptr), nullptr);
}

TEST_F(MainMenuWindow, EditItemsReachTheStandardTextWidgets) {
    ASSERT_TRUE(activated);
    QWidget* editors[] = {lineEdit, plainText};
    for (QWidget* editor : editors) {
        const char* name = editor->metaObject()->className();
        // Cleared so a later match cannot come from a leftover copy.
        QApplication::clipboard()->clear();
        focus(editor);
        QTest::keyClicks(editor, QStringLiteral("abc"));
        const auto text = [editor] {
            if (auto* line = qobject_cast<QLineEdit*>(editor)) {
                return line->text();
            }
            return static_cast<QPlainTextEdit*>(editor)->toPlainText();
        };
        ASSERT_EQ(text(), QStringLiteral("abc")) << name;

        // Traced: "abc", select all and copy put "abc" on the clipboard, cut empties the editor,
        // two pastes give "abcabc", undo reverts only the second paste to "abc", and redo restores
        // "abcabc".
        trigger("menu.edit.selectAll");
        trigger("menu.edit.copy");
        EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("abc")) << name;
        trigger("menu.edit.cut");
        EXPECT_EQ(text(), QString()) << name;
        trigger("menu.edit.paste");
        trigger("menu.edit.paste");
        EXPECT_EQ(text(), QStringLiteral("abcabc")) << name;
        trigger("menu.edit.undo");
        EXPECT_EQ(text(), QStringLiteral("abc")) << name;
        trigger("menu.edit.redo");
        EXPECT_EQ(text(), QStringLiteral("abcabc")) << name;
    }
}

TEST_F(MainMenuWindow, UndoAndRedoPreferTheWidgetsOwnHistory) {
    ASSERT_TRUE(activated);
    focus(history);
    QTest::keyClicks(history, QStringLiteral("text"));
    trigger("menu.edit.undo");
    trigger("menu.edit.redo");
    EXPECT_EQ(history->calls, (QStringList{"undoText", "redoText"}));
    // The standard undo would have removed the typed "text".
    EXPECT_EQ(history->toPlainText(), QStringLiteral("text")) << "the standard undo is not run";

    // The keys too, although a text view claims Ctrl+Z for its own standard undo.
    history->calls.clear();
    // The key still reaches undoText, ahead of the text view's own Ctrl+Z handling.
    QTest::keyClick(history, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(history, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(history->calls, (QStringList{"undoText", "redoText"}));
    EXPECT_EQ(history->toPlainText(), QStringLiteral("text"));

    focus(plainUndo);
    // A key for undo and a menu item for redo both reach the plain undo/redo slots.
    QTest::keyClick(plainUndo, Qt::Key_Z, Qt::ControlModifier);
    trigger("menu.edit.redo");
    EXPECT_EQ(plainUndo->calls, (QStringList{"undo", "redo"}));
}

TEST_F(MainMenuWindow, KeysWorkInTheWindow) {
    ASSERT_TRUE(activated);
    focus(lineEdit);
    QTest::keyClicks(lineEdit, QStringLiteral("line"));
    QTest::keyClick(lineEdit, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(lineEdit->selectedText(), QStringLiteral("line"));
    QTest::keyClick(lineEdit, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(lineEdit->text(), QString());
    QTest::keyClick(lineEdit, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(lineEdit->text(), QStringLiteral("line"));
}

TEST_F(MainMenuWindow, AWidgetWithoutTheActionIsLeftAlone) {
    ASSERT_TRUE(activated);
    focus(button);
    for (const char* key : {"menu.edit.undo", "menu.edit.redo", "menu.edit.cut", "menu.edit.copy",
                            "menu.edit.paste", "menu.edit.selectAll"}) {
        trigger(key);
    }
    // False, since the focused button has none of these slots.
    EXPECT_FALSE(MainMenu::sendToFocus({"undoText", "undo", "cut", "selectAll"}));
    // No edit item fell through to the window entries.
    EXPECT_TRUE(window.isVisible());
}

TEST_F(MainMenuWindow, WindowItemsActOnTheActiveWindow) {
    ASSERT_TRUE(activated);
    focus(lineEdit);
    QTest::keyClick(lineEdit, Qt::Key_M, Qt::ControlModifier);
    EXPECT_TRUE(window.isMinimized());

    // Restored and activated again, because Ctrl+W, like Ctrl+M, acts on the active window.
    window.showNormal();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    focus(lineEdit);
    QTest::keyClick(lineEdit, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(window.isVisible());

    // Through the menu too; the other window stays as it is.
    QWidget other;
    // The other window is shown first, so the one re-shown after it is the active one the items
    // act on.
    other.show();
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    trigger("menu.window.minimize");
    EXPECT_TRUE(window.isMinimized());
    EXPECT_FALSE(other.isMinimized());
    window.showNormal();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    trigger("menu.window.close");
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(other.isVisible());
}

#include "MainMenuTests.moc"
