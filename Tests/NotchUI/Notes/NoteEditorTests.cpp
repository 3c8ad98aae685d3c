#include "../Design/OpaqueWindow.h"
#include "../Design/ViewTesting.h"
#include "FakeScheduler.h"
#include "ManualClock.h"
#include "NotchCore/Notes/NoteDraft.h"
#include "NotchCore/Support/MemoryDefaultsStore.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Input/MainMenu.h"
#include "NotchUI/Notes/NoteEditorView.h"
#include "NotchUI/Notes/NoteEditorWindowController.h"
#include "NotchUI/Notes/NoteTextView.h"
#include "QtPrinters.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QMimeData>
#include <QScreen>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include <cerrno>

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::test;
using Outcome = NoteStorage::Outcome;

namespace {

class NoteEditorTest : public testing::Test {
protected:
    NoteEditorTest() { editor = make(); }

    std::unique_ptr<NoteEditorWindowController> make() {
        return std::make_unique<NoteEditorWindowController>(
            [this](const QUuid& id, const QString& text, const QString& base) {
                writes << qMakePair(id, text);
                bases << base;
                if (answer != Outcome::failed) {
                    stored[id] = text;
                }
                return answer;
            },
            [this](const QUuid& id) -> std::optional<QString> {
                if (stored.contains(id)) {
                    return stored.value(id);
                }
                return std::nullopt;
            },
            scheduler, defaults);
    }

    QWidget* window() const { return editor->window(); }
    NoteTextView* text() const { return editor->view()->textView(); }
    // Types `keys` as key presses; a line feed is the Return key.
    void type(const QString& keys) {
        const QStringList lines = keys.split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0) {
                QTest::keyClick(text(), Qt::Key_Return);
            }
            QTest::keyClicks(text(), lines[i]);
        }
        QCoreApplication::processEvents();
    }
    // The window is centred on the screen (give or take its frame).
    void expectCentred(const char* why = "") {
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_LE((window()->geometry().center() - screen.center()).manhattanLength(), 40) << why;
    }

    AppearanceReset appearance;
    ManualClock clock{1000};
    FakeScheduler scheduler{clock};
    MemoryDefaultsStore defaults;
    QHash<QUuid, QString> stored;
    QList<QPair<QUuid, QString>> writes;
    // The text each write said it grew from.
    QStringList bases;
    Outcome answer = Outcome::saved;
    std::unique_ptr<NoteEditorWindowController> editor;
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
};

} // namespace

TEST_F(NoteEditorTest, OpensANewNoteCentredAtItsDefaultSize) {
    editor->open(std::nullopt);
    ASSERT_TRUE(window());
    EXPECT_TRUE(window()->isVisible());
    EXPECT_EQ(window()->windowTitle(), QString::fromUtf8("Новая заметка"));
    EXPECT_EQ(window()->size(), QSize(420, 360));
    EXPECT_EQ(window()->minimumSize(), QSize(320, 240));
    expectCentred();
    EXPECT_TRUE(text()->toPlainText().isEmpty());
    EXPECT_EQ(text()->placeholderText(), QString::fromUtf8("Первая строка станет заголовком"));

    // Two new notes in a row have two ids; the empty first one is never stored.
    const QUuid firstNew = editor->draft()->id();
    editor->open(std::nullopt);
    EXPECT_NE(editor->draft()->id(), firstNew);
    EXPECT_TRUE(writes.isEmpty());
}

TEST_F(NoteEditorTest, TheTitleFollowsTheFirstNonBlankLine) {
    editor->open(std::nullopt);
    type(QStringLiteral("  \n"));
    EXPECT_EQ(window()->windowTitle(), QString::fromUtf8("Новая заметка"));
    type(QStringLiteral("  Shopping  \nmilk"));
    EXPECT_EQ(window()->windowTitle(), QStringLiteral("Shopping"));
    EXPECT_EQ(editor->draft()->text(), QStringLiteral("  \n  Shopping  \nmilk"));
}

TEST_F(NoteEditorTest, SavesHalfASecondAfterTyping) {
    editor->open(std::nullopt);
    type(QStringLiteral("abc"));
    EXPECT_TRUE(writes.isEmpty());
    scheduler.advance(0.5);
    ASSERT_EQ(writes.size(), 1);
    EXPECT_EQ(writes.first().second, QStringLiteral("abc"));
}

TEST_F(NoteEditorTest, OpeningTheOpenNoteOnlyRaisesIt) {
    stored[first] = QStringLiteral("stored");
    editor->open(first);
    EXPECT_EQ(text()->toPlainText(), QStringLiteral("stored"));
    EXPECT_FALSE(text()->document()->isUndoAvailable()) << "filling cannot be undone";
    type(QStringLiteral(" more"));
    NoteTextView* before = text();
    editor->open(first);
    EXPECT_EQ(text(), before) << "the same view";
    EXPECT_TRUE(writes.isEmpty()) << "neither saved";
    EXPECT_EQ(editor->draft()->text(), QStringLiteral("stored more")) << "nor lost";
    EXPECT_TRUE(text()->document()->isUndoAvailable()) << "the history stays";
}

TEST_F(NoteEditorTest, OpeningAnotherNoteSavesTheFirst) {
    stored[first] = QStringLiteral("one");
    stored[second] = QStringLiteral("two");
    editor->open(first);
    window()->move(40, 50);
    const QRect frame = window()->geometry();
    type(QStringLiteral("!"));
    editor->open(second);
    ASSERT_EQ(writes.size(), 1) << "within its half second";
    EXPECT_EQ(writes.first(), qMakePair(first, QStringLiteral("one!")));
    EXPECT_EQ(text()->toPlainText(), QStringLiteral("two"));
    EXPECT_EQ(window()->geometry(), frame) << "the window keeps its place";
    EXPECT_FALSE(text()->document()->isUndoAvailable()) << "a new history";
}

TEST_F(NoteEditorTest, ClosingSavesAndReopeningStartsAFreshHistory) {
    stored[first] = QStringLiteral("one");
    editor->open(first);
    type(QStringLiteral("23"));
    window()->close();
    ASSERT_EQ(writes.size(), 1);
    EXPECT_EQ(writes.first().second, QStringLiteral("one23"));
    EXPECT_FALSE(editor->draft());
    scheduler.advance(5);
    EXPECT_EQ(writes.size(), 1) << "the pending save went with the draft";

    editor->open(first);
    EXPECT_EQ(text()->toPlainText(), QStringLiteral("one23"));
    EXPECT_FALSE(text()->document()->isUndoAvailable());
}

TEST_F(NoteEditorTest, ClearingTheTextAndClosingDeletesTheNote) {
    stored[first] = QStringLiteral("one");
    editor->open(first);
    text()->selectAll();
    QTest::keyClick(text(), Qt::Key_Delete);
    scheduler.advance(5);
    EXPECT_TRUE(writes.isEmpty()) << "a cleared text is not saved by itself";
    editor->close();
    ASSERT_EQ(writes.size(), 1);
    EXPECT_EQ(writes.first(), qMakePair(first, QString()));
}

TEST_F(NoteEditorTest, DiscardingTheOpenNoteClosesWithoutSaving) {
    stored[first] = QStringLiteral("one");
    editor->open(first);
    type(QStringLiteral("unsaved"));
    editor->discard(second); // another note: nothing happens
    EXPECT_TRUE(window()->isVisible());
    editor->discard(first);
    EXPECT_FALSE(window()->isVisible());
    scheduler.advance(5);
    editor->flush();
    EXPECT_TRUE(writes.isEmpty());
}

TEST_F(NoteEditorTest, ShowsTheUnsavedBannerWhileSavesFail) {
    editor->open(std::nullopt);
    EXPECT_FALSE(editor->view()->showsBanner());
    answer = Outcome::failed;
    type(QStringLiteral("x"));
    scheduler.advance(0.5);
    EXPECT_TRUE(editor->view()->showsBanner());
    answer = Outcome::saved;
    type(QStringLiteral("y"));
    scheduler.advance(0.5);
    EXPECT_FALSE(editor->view()->showsBanner());
}

// The banner names the cause of the failed save as the system gave it, never a guess.
TEST_F(NoteEditorTest, TheUnsavedBannerNamesTheCause) {
    editor->setWriteError({EROFS, FileProblem::Subject::folder, {}}, 0);
    editor->open(std::nullopt);
    answer = Outcome::failed;
    type(QStringLiteral("x"));
    scheduler.advance(0.5);
    ASSERT_TRUE(editor->view()->showsBanner());
    EXPECT_EQ(editor->view()->bannerText(),
              QString::fromUtf8("Не записано на диск: диск доступен только для чтения. Пока "
                                "приложение открыто, текст не пропадёт."));
    editor->setWriteError({EACCES, FileProblem::Subject::folder, {}}, EACCES);
    EXPECT_EQ(editor->view()->bannerText(),
              QString::fromUtf8("Не записано на диск: прежний файл заметок не читается (нет прав "
                                "на чтение файла), а поверх него они не пишутся. Пока приложение "
                                "открыто, текст не пропадёт."));
    // A notes file made read-only is named, not its folder.
    editor->setWriteError({EACCES, FileProblem::Subject::file, {}}, 0);
    EXPECT_EQ(editor->view()->bannerText(),
              QString::fromUtf8("Не записано на диск: нет прав на запись в файл. Пока приложение "
                                "открыто, текст не пропадёт."));
}

TEST_F(NoteEditorTest, UndoStaysInTheNote) {
    editor->open(std::nullopt);
    type(QStringLiteral("abc"));
    QApplication::setActiveWindow(window());
    text()->setFocus();
    ASSERT_TRUE(MainMenu::sendToFocus({"undoText", "undo"}));
    EXPECT_TRUE(text()->toPlainText().size() < 3);
    ASSERT_TRUE(MainMenu::sendToFocus({"redoText", "redo"}));
    EXPECT_EQ(text()->toPlainText(), QStringLiteral("abc"));
}

TEST_F(NoteEditorTest, PastedRichTextArrivesPlain) {
    editor->open(std::nullopt);
    auto* data = new QMimeData;
    data->setHtml(QStringLiteral("<b>bold</b> text"));
    data->setText(QStringLiteral("bold text"));
    QApplication::clipboard()->setMimeData(data);
    text()->paste();
    EXPECT_EQ(editor->draft()->text(), QStringLiteral("bold text"));
}

TEST_F(NoteEditorTest, TheFrameIsKeptAcrossRunsWhileItIsOnAScreen) {
    editor->open(std::nullopt);
    window()->setGeometry(60, 70, 500, 400);
    QCoreApplication::processEvents();
    EXPECT_EQ(defaults.stringValue(NoteEditorWindowController::frameKey),
              QStringLiteral("60 70 500 400"));
    editor->close();
    editor.reset();

    editor = make();
    editor->open(std::nullopt);
    EXPECT_EQ(window()->geometry(), QRect(60, 70, 500, 400));
    editor.reset();

    // A frame off every screen comes back at its size, centred; one that does not parse at the
    // default size.
    const struct {
        const char* frame;
        QSize size;
    } lost[] = {{"40000 40000 500 400", {500, 400}},
                {"garbage", {420, 360}},
                {"1 2 3", {420, 360}},
                {"10 10 -5 100", {420, 360}}};
    for (const auto& row : lost) {
        defaults.setValue(NoteEditorWindowController::frameKey, QString::fromLatin1(row.frame));
        editor = make();
        editor->open(std::nullopt);
        EXPECT_EQ(window()->size(), row.size) << row.frame;
        expectCentred(row.frame);
        editor.reset();
    }
}

// The editor keeps its window for the run: once the glass theme was chosen, it must not be
// see-through, then or after the theme changes back.
TEST_F(NoteEditorTest, TheWindowStaysOpaqueUnderEveryTheme) {
    editor->open(std::nullopt);
    type(QStringLiteral("White text"));
    ASSERT_TRUE(window());
    EXPECT_TRUE(isOpaqueWindow(*window()));
    for (const NotchTheme theme : {NotchTheme::glass, NotchTheme::black}) {
        Appearance::shared().setTheme(theme);
        QCoreApplication::processEvents();
        EXPECT_TRUE(isOpaqueWindow(*window())) << int(theme);
    }
    editor->close();
    Appearance::shared().setTheme(NotchTheme::glass);
    editor->open(first);
    EXPECT_TRUE(isOpaqueWindow(*window())) << "opened again under glass";
}

TEST_F(NoteEditorTest, Snapshots) {
    const struct {
        const char* name;
        const char* text;
        bool failed;
        bool dark;
    } cases[] = {
        {"note-editor-empty", "", false, true},
        {"note-editor-text", "Покупки\nмолоко, хлеб, яблоки\nзайти на почту до шести", false, true},
        {"note-editor-unsaved", "Покупки\nмолоко, хлеб", true, true},
        {"note-editor-text-light", "Покупки\nмолоко, хлеб, яблоки", false, false},
    };
    for (const auto& c : cases) {
        Appearance::shared().setTheme(c.dark ? NotchTheme::black : NotchTheme::system);
        Appearance::shared().setSystemIsDark(c.dark);
        editor = make();
        editor->open(std::nullopt);
        text()->insertPlainText(QString::fromUtf8(c.text));
        if (c.failed) {
            answer = Outcome::failed;
            editor->flush();
            answer = Outcome::saved;
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(editor->view()->showsBanner(), c.failed);
        EXPECT_TRUE(saveSnapshot(render(*window(), Palette::panel()), QString::fromLatin1(c.name)));
        editor.reset();
    }
}

// Another session saves the open note: the editor takes that text in while it holds no unsaved
// typing, so that the next keys continue it, and leaves the user's unsaved typing alone.
TEST_F(NoteEditorTest, AnOpenNoteTakesInTheStoredTextWhileNothingIsUnsaved) {
    stored[first] = QStringLiteral("Shopping");
    editor->open(first);
    stored[first] = QStringLiteral("Groceries\nbread");
    scheduler.advance(NoteEditorWindowController::lookInterval);
    EXPECT_EQ(text()->toPlainText(), QStringLiteral("Groceries\nbread"));
    EXPECT_TRUE(writes.isEmpty()) << "taking in is no edit";
    EXPECT_EQ(window()->windowTitle(), QStringLiteral("Groceries"));

    // Typing just before the next look: that look leaves the unsaved text alone.
    scheduler.advance(NoteEditorWindowController::lookInterval - 0.2);
    text()->moveCursor(QTextCursor::End);
    type(QStringLiteral("\nmilk"));
    stored[first] = QStringLiteral("Groceries\nbread\neggs");
    scheduler.advance(0.4);
    EXPECT_EQ(text()->toPlainText(), QStringLiteral("Groceries\nbread\nmilk"))
        << "unsaved typing stays";
    scheduler.advance(0.1);
    ASSERT_EQ(writes.size(), 1);
    EXPECT_EQ(writes.last().second, QStringLiteral("Groceries\nbread\nmilk"));

    window()->close();
    stored[first] = QStringLiteral("changed while closed");
    scheduler.advance(10);
    EXPECT_EQ(writes.size(), 1);
    EXPECT_EQ(scheduler.pendingCount(), 0) << "no look while the window is closed";
}

// Told that the store took in another program's write, the editor shows the note's stored text
// at once when nothing is unsaved; unsaved typing stays, and its save names the text it was
// typed over, so that the store keeps the other text beside it.
TEST_F(NoteEditorTest, AnOpenNoteTakesInAnotherProgramsWriteAsSoonAsTheStoreHasIt) {
    stored[first] = QStringLiteral("Shopping");
    editor->open(first);
    stored[first] = QStringLiteral("Shopping\nbread");
    editor->storedChanged();
    EXPECT_EQ(text()->toPlainText(), QStringLiteral("Shopping\nbread")) << "with no wait";
    type(QStringLiteral("!"));
    scheduler.advance(NoteEditorWindowController::saveDelay);
    ASSERT_EQ(writes.size(), 1);
    EXPECT_EQ(writes.last().second, QStringLiteral("Shopping\nbread!"));
    EXPECT_EQ(bases.last(), QStringLiteral("Shopping\nbread"));

    type(QStringLiteral("?"));
    stored[first] = QStringLiteral("Groceries");
    editor->storedChanged();
    EXPECT_EQ(text()->toPlainText(), QStringLiteral("Shopping\nbread!?")) << "typing stays";
    scheduler.advance(NoteEditorWindowController::saveDelay);
    ASSERT_EQ(writes.size(), 2);
    EXPECT_EQ(bases.last(), QStringLiteral("Shopping\nbread!"));
}

// Undo after a take-in cannot go back past it: an undone take-in would hand the text from before
// to the draft, which would save it over the other session's text with no copy of theirs.
TEST_F(NoteEditorTest, UndoNeverBringsBackTheTextFromBeforeATakeIn) {
    stored[first] = QStringLiteral("Shopping");
    editor->open(first);
    type(QStringLiteral(" list"));
    scheduler.advance(NoteEditorWindowController::saveDelay);
    ASSERT_EQ(writes.size(), 1);
    stored[first] = QStringLiteral("Groceries");
    scheduler.advance(NoteEditorWindowController::lookInterval);
    ASSERT_EQ(text()->toPlainText(), QStringLiteral("Groceries"));

    EXPECT_FALSE(text()->document()->isUndoAvailable());
    QApplication::setActiveWindow(window());
    text()->setFocus();
    MainMenu::sendToFocus({"undoText", "undo"});
    text()->undoText();
    scheduler.advance(NoteEditorWindowController::lookInterval);
    EXPECT_EQ(text()->toPlainText(), QStringLiteral("Groceries"));
    EXPECT_EQ(editor->draft()->text(), QStringLiteral("Groceries"));
    EXPECT_EQ(writes.size(), 1) << "nothing saved over the text taken in";

    // Typing after the take-in undoes as usual, back to the text taken in.
    text()->moveCursor(QTextCursor::End);
    type(QStringLiteral("!"));
    text()->undoText();
    EXPECT_EQ(text()->toPlainText(), QStringLiteral("Groceries"));
}

// The caret keeps its place in the text across a take-in, so the next keys land where the user
// was: two sessions adding to the end in turn each continue the end.
TEST_F(NoteEditorTest, TheCaretKeepsItsPlaceInTheTextAcrossATakeIn) {
    const struct {
        const char* name;
        QString before;
        int caret;
        QString after;
        QString typed;
    } cases[] = {
        {"text added at the end", QStringLiteral("one two"), 7, QStringLiteral("one two three"),
         QStringLiteral("one two threeX")},
        {"text added before the caret", QStringLiteral("one two"), 3,
         QStringLiteral("zero one two"), QStringLiteral("zero oneX two")},
        {"text added after the caret", QStringLiteral("one two"), 3,
         QStringLiteral("one two three"), QStringLiteral("oneX two three")},
        {"the word under the caret replaced", QStringLiteral("one two"), 5, QStringLiteral("one 2"),
         QStringLiteral("one 2X")},
        {"text removed before the caret", QStringLiteral("one two three"), 13,
         QStringLiteral("two three"), QStringLiteral("two threeX")},
        {"a line added above", QStringLiteral("Title\nbody"), 10,
         QStringLiteral("Title\nnew\nbody"), QStringLiteral("Title\nnew\nbodyX")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QUuid id = QUuid::createUuid();
        stored[id] = c.before;
        editor->open(id);
        QTextCursor cursor = text()->textCursor();
        cursor.setPosition(c.caret);
        text()->setTextCursor(cursor);
        stored[id] = c.after;
        scheduler.advance(NoteEditorWindowController::lookInterval);
        ASSERT_EQ(text()->toPlainText(), c.after);
        type(QStringLiteral("X"));
        EXPECT_EQ(editor->draft()->text(), c.typed);
    }
}

// The document holds some characters otherwise than the stored text (a CR LF is one block break,
// and its plain text shows no-break spaces and separators as spaces and line feeds): a take-in
// adds no empty line, keeps the caret where it was, and typing keeps the no-break spaces. Nor does
// the caret land between a letter and its combining mark.
TEST_F(NoteEditorTest, ATakeInOfCharactersTheDocumentHoldsOtherwiseKeepsTheCaret) {
    const struct {
        const char* name;
        QString before;
        int caret;
        QString after;
        QString shown;
        QString typed;
    } cases[] = {
        {"CR LF lines, text added at the end", QStringLiteral("one\r\ntwo"), 7,
         QStringLiteral("one\r\ntwo three"), QStringLiteral("one\ntwo three"),
         QStringLiteral("one\ntwo threeX")},
        {"CR LF lines, a line added above", QStringLiteral("Title\r\nbody"), 10,
         QStringLiteral("Title\r\nnew\r\nbody"), QStringLiteral("Title\nnew\nbody"),
         QStringLiteral("Title\nnew\nbodyX")},
        {"a lone CR", QStringLiteral("a\rb"), 1, QStringLiteral("a\rb c"), QStringLiteral("a\nb c"),
         QStringLiteral("aX\nb c")},
        {"no-break spaces", QStringLiteral("1\u00a0000 rub"), 3,
         QStringLiteral("1\u00a0000 rub, paid"), QStringLiteral("1 000 rub, paid"),
         QStringLiteral("1\u00a00X00 rub, paid")},
        {"a line separator", QStringLiteral("a\u2028b"), 1, QStringLiteral("a\u2028b!"),
         QStringLiteral("a\nb!"), QStringLiteral("aX\nb!")},
        {"a paragraph separator", QStringLiteral("a\u2029b"), 1, QStringLiteral("a\u2029b!"),
         QStringLiteral("a\nb!"), QStringLiteral("aX\nb!")},
        {"the letter under a mark replaced", QStringLiteral("wore\u0308 x"), 3,
         QStringLiteral("word\u0308 x"), QStringLiteral("word\u0308 x"),
         QStringLiteral("word\u0308X x")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QUuid id = QUuid::createUuid();
        stored[id] = c.before;
        editor->open(id);
        QTextCursor cursor = text()->textCursor();
        cursor.setPosition(c.caret);
        text()->setTextCursor(cursor);
        stored[id] = c.after;
        scheduler.advance(NoteEditorWindowController::lookInterval);
        EXPECT_EQ(text()->toPlainText(), c.shown);
        EXPECT_EQ(editor->draft()->text(), c.after) << "taken in as stored";
        type(QStringLiteral("X"));
        EXPECT_EQ(editor->draft()->text(), c.typed);
        editor->discard(id);
    }
}

// Two sessions typing into one note in turn: each takes in the other's word and adds its own at
// the end, so the words alternate.
TEST_F(NoteEditorTest, WordsTypedInTurnWithAnotherSessionAlternate) {
    stored[first] = QString();
    editor->open(first);
    QString other;
    for (int turn = 0; turn < 3; ++turn) {
        type(QStringLiteral("a "));
        scheduler.advance(NoteEditorWindowController::saveDelay);
        stored[first] += QStringLiteral("b ");
        scheduler.advance(NoteEditorWindowController::lookInterval);
    }
    EXPECT_EQ(stored[first], QStringLiteral("a b a b a b "));
    EXPECT_EQ(text()->toPlainText(), stored[first]);
}

// Text an input method is composing is not the note's yet: a take-in waits until the composition
// ends, and then comes at once unless the composition left typing to save.
TEST_F(NoteEditorTest, ATakeInWaitsForTheInputMethodsComposition) {
    for (const bool committed : {true, false}) {
        SCOPED_TRACE(committed ? "committed" : "dropped");
        const QUuid id = QUuid::createUuid();
        stored[id] = QStringLiteral("Shopping ");
        editor->open(id);
        QInputMethodEvent composing(QStringLiteral("ka"), {});
        QCoreApplication::sendEvent(text(), &composing);
        ASSERT_TRUE(text()->isComposing());
        stored[id] = QStringLiteral("Groceries ");
        scheduler.advance(NoteEditorWindowController::lookInterval);
        EXPECT_EQ(text()->toPlainText(), QStringLiteral("Shopping "));
        EXPECT_EQ(text()->textCursor().block().layout()->preeditAreaText(), QStringLiteral("ka"))
            << "the composition stays where it was";

        QInputMethodEvent end;
        if (committed) {
            end.setCommitString(QStringLiteral("か"));
        }
        QCoreApplication::sendEvent(text(), &end);
        EXPECT_FALSE(text()->isComposing());
        if (committed) {
            EXPECT_EQ(text()->toPlainText(), QStringLiteral("Shopping か"));
            EXPECT_TRUE(editor->draft()->isDirty()) << "saved as typing, against the other's";
        } else {
            EXPECT_EQ(text()->toPlainText(), QStringLiteral("Groceries "));
            EXPECT_FALSE(editor->draft()->isDirty());
        }
        editor->discard(id);
    }
}
