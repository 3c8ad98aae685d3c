// Another program (a sync client) rewrites notes.json with text added to the note open in the
// editor, and the user types into that note at once. The notes module runs over its store in a
// folder of the test's own and its editor on a fake scheduler; the test tells it of the file's
// change when the order under test wants it, as the program's watch on the file would.
#include "InterposedFileRenames.h"
#include "ModelHarness.h"
#include "NoModuleServices.h"
#include "NotchCore/Notes/NoteJson.h"
#include "NotchCore/Notes/NoteStore.h"
#include "NotchUI/Notes/NoteEditorWindowController.h"
#include "NotchUI/Notes/NoteTextView.h"
#include "OtherProgramWrites.h"
#include "QtPrinters.h"
#include "Quillmere/NotesSwitch.h"
#include "StoredNoteTexts.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>

using namespace quillmere;
using namespace quillmere::test;

namespace {

const QUuid outsideNoteId =
    QUuid::fromString(QStringLiteral("5C1E2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B"));
const QString outsideCopyTitle = QStringLiteral("Копия из другой программы");

// The notes module over a store in `folder`; the watch on the file is the test's to trigger.
class OutsideWriteServices final : public NoModuleServices {
public:
    // `renames`: the store's (none: the system's).
    OutsideWriteServices(QString folder, ModelHarness& harness, FileRenameCalls* renames = nullptr)
        : folder_(std::move(folder)), harness_(harness), renames_(renames) {}

    std::optional<Notes> makeNotes() override {
        Notes notes;
        notes.store =
            std::make_unique<NoteStore>(folder_, NoteStore::Mover{}, NoteStore::maximumFileSize,
                                        &harness_.scheduler, NoteStore::Others::programs, renames_);
        notes.makeEditor = [this](NoteEditor::Write write, NoteEditor::Text text) {
            auto editor = std::make_unique<NoteEditorWindowController>(
                std::move(write), std::move(text), harness_.scheduler, harness_.defaults);
            editor_ = editor.get();
            return std::unique_ptr<NoteEditor>(std::move(editor));
        };
        notes.follow = [this](std::function<void()> changed) {
            changed_ = std::move(changed);
            return std::unique_ptr<WatchedFile>();
        };
        return notes;
    }

    NoteTextView* textView() const {
        return editor_ ? editor_->window()->findChild<NoteTextView*>() : nullptr;
    }
    // The watch tells the module that the file changed.
    void tellChanged() const { changed_(); }

private:
    QString folder_;
    ModelHarness& harness_;
    FileRenameCalls* renames_;
    NoteEditorWindowController* editor_ = nullptr;
    std::function<void()> changed_;
};

QStringList outsideStoredTexts(const QString& folder) {
    QStringList texts = storedNoteTexts(folder + QStringLiteral("/notes.json"));
    texts.sort();
    return texts;
}

// notes.json holding only the note `text` that the test opens.
QByteArray outsideNoteFile(const QString& text, Date created, Date updated) {
    return NoteJson::encode({Note(outsideNoteId, text, created, updated)}).value();
}

// Turns the module on and opens the stored note in the editor; the editor's text view.
NoteTextView* openOutsideNote(NotesSwitch& notes, OutsideWriteServices& services,
                              ModelHarness& harness) {
    notes.set(true, services);
    notes.sync();
    harness.model.openNote(outsideNoteId);
    return services.textView();
}

// The texts the page lists, sorted.
QStringList listedTexts(const AppModel& model) {
    QStringList listed;
    for (const Note& note : model.notes()) {
        listed << note.text;
    }
    listed.sort();
    return listed;
}

// The orders in which the watch on the file, a key typed at the end of the note and the save
// after it can come.
enum class Order { watchKeySave, keyWatchSave, keySaveWatch };

// Types "!" at the end of the open note in `view` and lets the editor save it, the watch telling
// the module of the file's change in `order`.
void typeWhileTheWatchTells(Order order, NoteTextView& view, OutsideWriteServices& services,
                            ModelHarness& harness) {
    const auto key = [&] {
        view.moveCursor(QTextCursor::End);
        QTest::keyClicks(&view, QStringLiteral("!"));
    };
    const auto save = [&] { harness.scheduler.advance(NoteEditorWindowController::saveDelay); };
    switch (order) {
    case Order::watchKeySave:
        services.tellChanged();
        key();
        save();
        break;
    case Order::keyWatchSave:
        key();
        services.tellChanged();
        save();
        break;
    case Order::keySaveWatch:
        key();
        save();
        services.tellChanged();
        break;
    }
}

} // namespace

// The editor has just looked at the stored note; then the program's write lands and a key is
// typed at the end of the note, in each order the watch, the key and the save can take. The
// program's text is never lost: taken in before the key, the key continues it; met by a key
// typed from the text before, the key's text stays in the note and the program's is kept beside
// it as a copy named for it.
TEST(NoteOutsideWrite, TextAnotherProgramWroteIntoTheOpenNoteSurvivesTheNextKey) {
    const QString before = QStringLiteral("Shopping\nbread");
    const QString theirs = before + QStringLiteral("\nmilk");
    const QString typedOnOld = before + QStringLiteral("!");
    const struct {
        const char* why;
        Order order;
        QString shown;
        QStringList stored;
    } cases[] = {
        {"the watch tells before the key",
         Order::watchKeySave,
         theirs + QStringLiteral("!"),
         {theirs + QStringLiteral("!")}},
        {"the key before the watch tells",
         Order::keyWatchSave,
         typedOnOld,
         {typedOnOld, outsideCopyTitle + QStringLiteral("\n") + theirs}},
        {"the key saved before the watch tells",
         Order::keySaveWatch,
         typedOnOld,
         {typedOnOld, outsideCopyTitle + QStringLiteral("\n") + theirs}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/notes.json");
        ASSERT_TRUE(replaceByRename(path, outsideNoteFile(before, 1, 1)));
        ModelHarness harness(700000000);
        OutsideWriteServices services(dir.path(), harness);
        NotesSwitch notes(harness.model, harness.clock);
        NoteTextView* view = openOutsideNote(notes, services, harness);
        ASSERT_TRUE(view);
        ASSERT_EQ(view->toPlainText(), before);
        // The editor's last look before the write.
        harness.scheduler.advance(NoteEditorWindowController::lookInterval);

        ASSERT_TRUE(replaceByRename(path, outsideNoteFile(theirs, 1, 50)));
        typeWhileTheWatchTells(c.order, *view, services, harness);

        EXPECT_EQ(view->toPlainText(), c.shown);
        QStringList expected = c.stored;
        expected.sort();
        EXPECT_EQ(outsideStoredTexts(dir.path()), expected);
        EXPECT_EQ(listedTexts(harness.model), expected) << "the page lists what the file holds";
        notes.set(false, services);
    }
}

// The user types into the open note and the editor saves it; another program renames its version
// of the file (a line added to that note, a note of its own) over notes.json in the moment
// between the store's look at the file and the save's write. Nothing of it is lost: the typing
// stays in the note, the program's text of it is kept as a copy named for it, and its own note
// stays, in the file and on the page.
TEST(NoteOutsideWrite, AVersionRenamedInRightBeforeTheSaveIsKept) {
    const QString before = QStringLiteral("Shopping\nbread");
    const QString theirs = before + QStringLiteral("\nmilk");
    const QString typed = before + QStringLiteral("!");
    for (const int refusal : {0, EINVAL}) {
        SCOPED_TRACE(refusal);
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/notes.json");
        ASSERT_TRUE(replaceByRename(path, outsideNoteFile(before, 1, 1)));
        ModelHarness harness(700000000);
        test::InterposedFileRenames renames;
        renames.refusal = refusal;
        OutsideWriteServices services(dir.path(), harness, &renames);
        NotesSwitch notes(harness.model, harness.clock);
        NoteTextView* view = openOutsideNote(notes, services, harness);
        ASSERT_TRUE(view);
        harness.scheduler.advance(NoteEditorWindowController::lookInterval);

        view->moveCursor(QTextCursor::End);
        QTest::keyClicks(view, QStringLiteral("!"));
        renames.before = [&] {
            ASSERT_TRUE(replaceByRename(
                path, NoteJson::encode({Note(outsideNoteId, theirs, 1, 50),
                                        Note(QUuid::createUuid(), QStringLiteral("theirs"), 1, 50)})
                          .value()));
        };
        harness.scheduler.advance(NoteEditorWindowController::saveDelay);
        // The program's watch on the file tells of the change afterwards.
        services.tellChanged();

        EXPECT_FALSE(renames.before) << "the other program wrote in between";
        EXPECT_EQ(view->toPlainText(), typed);
        QStringList expected{typed, outsideCopyTitle + QStringLiteral("\n") + theirs,
                             QStringLiteral("theirs")};
        expected.sort();
        EXPECT_EQ(outsideStoredTexts(dir.path()), expected);
        EXPECT_EQ(listedTexts(harness.model), expected) << "the page lists what the file holds";
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("notes.json")});
        notes.set(false, services);
    }
}

// Another program changes only the dates of the open note (a sync client stamping it) while the
// user types: the note keeps the typing, and no copy of the text from before is made, whichever
// of the watch, the key and the save comes first.
TEST(NoteOutsideWrite, DatesAnotherProgramChangedMakeNoCopy) {
    const QString before = QStringLiteral("Shopping\nbread");
    const QString typed = before + QStringLiteral("!");
    for (const Order order : {Order::watchKeySave, Order::keyWatchSave, Order::keySaveWatch}) {
        SCOPED_TRACE(int(order));
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/notes.json");
        ASSERT_TRUE(replaceByRename(path, outsideNoteFile(before, 1, 1)));
        ModelHarness harness(700000000);
        OutsideWriteServices services(dir.path(), harness);
        NotesSwitch notes(harness.model, harness.clock);
        NoteTextView* view = openOutsideNote(notes, services, harness);
        ASSERT_TRUE(view);
        harness.scheduler.advance(NoteEditorWindowController::lookInterval);

        ASSERT_TRUE(replaceByRename(path, outsideNoteFile(before, 5, 50)));
        typeWhileTheWatchTells(order, *view, services, harness);

        EXPECT_EQ(view->toPlainText(), typed);
        EXPECT_EQ(outsideStoredTexts(dir.path()), QStringList{typed});
        notes.set(false, services);
    }
}
