// The notes module as the application runs it: the live services (notes.json in the application
// folder, the editor window on the Qt event loop), the module switch and the notes page.
#include "ModelHarness.h"
#include "NotchCore/Notes/NoteStore.h"
#include "NotchCore/Support/AppFolders.h"
#include "NotchCore/Support/InotifyHub.h"
#include "NotchCore/Support/MemoryDefaultsStore.h"
#include "NotchUI/Notes/NoteEditorView.h"
#include "NotchUI/Notes/NoteEditorWindowController.h"
#include "NotchUI/Notes/NoteTextView.h"
#include "NotchUI/Pages/NotesPage.h"
#include "Quillmere/LiveModuleServices.h"
#include "Quillmere/NotesSwitch.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "NoModuleServices.h"

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

QByteArray notesFile() {
    QFile file(AppFolders::applicationFolder() + QStringLiteral("/notes.json"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The editor's text area, found as a user would: the one on screen.
NoteTextView* openTextView() {
    for (QWidget* widget : QApplication::allWidgets()) {
        if (auto* view = qobject_cast<NoteTextView*>(widget); view && view->isVisible()) {
            return view;
        }
    }
    return nullptr;
}

// The notes module alone, its store in a folder of the test's own retrying on `scheduler`.
class NotesOnlyServices final : public test::NoModuleServices {
public:
    NotesOnlyServices(QString folder, Scheduler& scheduler)
        : folder_(std::move(folder)), scheduler_(scheduler) {}

    std::optional<Notes> makeNotes() override {
        Notes notes;
        notes.store = std::make_unique<NoteStore>(folder_, NoteStore::Mover{},
                                                  NoteStore::maximumFileSize, &scheduler_);
        return notes;
    }

private:
    QString folder_;
    Scheduler& scheduler_;
};

} // namespace

TEST(NotesEndToEnd, TypedTextIsStoredAndListedAfterARestart) {
    MemoryDefaultsStore defaults;
    InotifyHub inotify;
    LiveModuleServices services(defaults, inotify);
    const QByteArray typed = QByteArrayLiteral("Buy tickets/by Friday");
    {
        ModelHarness harness(700000000);
        NotesSwitch notes(harness.model, harness.clock);
        notes.set(true, services);
        harness.model.openNote(std::nullopt);

        NoteTextView* text = openTextView();
        ASSERT_TRUE(text) << "the editor opened";
        QTest::keyClicks(text, QString::fromUtf8(typed));
        EXPECT_FALSE(notesFile().contains("Buy")) << "saved only after the pause";

        const QByteArray stored = "\"Buy tickets\\/by Friday\"";
        // Half a second later on the event loop (the deadline only guards a busy machine).
        const QDeadlineTimer deadline(30000);
        while (!notesFile().contains(stored) && !deadline.hasExpired()) {
            QTest::qWait(20);
        }
        EXPECT_TRUE(notesFile().contains(stored)) << notesFile().toStdString();
        EXPECT_EQ(harness.model.notes().size(), 1);
        notes.set(false, services);
    }

    // A new run reads the file.
    ModelHarness harness(700000100);
    NotesSwitch notes(harness.model, harness.clock);
    notes.set(true, services);
    // The file is read on a thread of its own; the model takes the notes on the event loop.
    const QDeadlineTimer deadline(30000);
    while (harness.model.notes().isEmpty() && !deadline.hasExpired()) {
        QTest::qWait(10);
    }
    ASSERT_EQ(harness.model.notes().size(), 1);
    EXPECT_EQ(harness.model.notes().first().text, QString::fromUtf8(typed));
    NotesPage page(harness.model);
    ASSERT_EQ(page.rows().size(), 1);
    EXPECT_EQ(page.rows().first()->note().title(), QString::fromUtf8(typed));
    notes.set(false, services);
}

// A notes file that opens but holds no notes is set aside at the first start, and the page names
// it at that start and the next ones, until the user dismisses the notice.
TEST(NotesEndToEnd, ADamagedFileSetAsideIsNamedAtLaterStartsUntilDismissed) {
    const QString folder = AppFolders::applicationFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        QFile file(folder + QStringLiteral("/notes.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("not notes");
    }
    ModelHarness harness(700000000);
    InotifyHub inotify;
    LiveModuleServices services(harness.defaults, inotify);
    {
        NotesSwitch notes(harness.model, harness.clock);
        notes.set(true, services);
        const QDeadlineTimer deadline(30000);
        while (!harness.model.damagedNotesFile() && !deadline.hasExpired()) {
            QTest::qWait(10);
        }
        ASSERT_TRUE(harness.model.damagedNotesFile());
        EXPECT_TRUE(QFileInfo(*harness.model.damagedNotesFile())
                        .fileName()
                        .startsWith(QStringLiteral("notes-damaged-")));
        notes.set(false, services);
    }
    const QString aside = *harness.model.damagedNotesFile();

    // The next start finds no notes file at all, and still names the one set aside.
    std::unique_ptr<AppModel> later = harness.makeModel();
    NotesSwitch notes(*later, harness.clock);
    notes.set(true, services);
    QTest::qWait(50);
    NotesPage page(*later);
    EXPECT_TRUE(page.damagedText().remove(QChar(0x200B)).contains(QFileInfo(aside).fileName()));
    later->dismissDamagedNotes();
    EXPECT_TRUE(page.damagedText().isEmpty());
    notes.set(false, services);
    EXPECT_EQ(harness.makeModel()->damagedNotesFile(), std::nullopt);
    QFile::remove(aside);
}

// Two instances on one data folder, where it could not be locked: what one wrote survives the
// other's write, and each model lists the joined notes after its own write.
TEST(NotesEndToEnd, TwoInstancesOnOneFolderKeepEachOthersNotes) {
    QFile::remove(AppFolders::applicationFolder() + QStringLiteral("/notes.json"));
    ModelHarness first(700000000);
    ModelHarness second(700000000);
    InotifyHub inotify;
    LiveModuleServices firstServices(first.defaults, inotify);
    LiveModuleServices secondServices(second.defaults, inotify);
    NotesSwitch a(first.model, first.clock);
    NotesSwitch b(second.model, second.clock);
    a.set(true, firstServices);
    b.set(true, secondServices);
    QTest::qWait(50);

    // Notes put back through each model, as an undo does: each a write of its own.
    first.model.noteRestoreHandler(Note(QUuid::createUuid(), QStringLiteral("first"), 1, 1));
    second.model.noteRestoreHandler(Note(QUuid::createUuid(), QStringLiteral("second"), 2, 2));
    first.model.noteRestoreHandler(Note(QUuid::createUuid(), QStringLiteral("third"), 3, 3));
    EXPECT_EQ(first.model.notes().size(), 3);
    EXPECT_EQ(notesFile().count("\"id\""), 3);
    a.set(false, firstServices);
    b.set(false, secondServices);
    QFile::remove(AppFolders::applicationFolder() + QStringLiteral("/notes.json"));
}

// A note that could not be written is written by the store's own retry once the file's place is
// free, and the page's banner goes without the user pressing its button.
TEST(NotesEndToEnd, TheStoresOwnRetryTakesTheUnsavedBannerAway) {
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/notes.json");
    ModelHarness harness(700000000);
    NotesOnlyServices services(dir.path(), harness.scheduler);
    NotesSwitch notes(harness.model, harness.clock);
    notes.set(true, services);
    NotesPage page(harness.model);
    // Once the store has read the (missing) file, a folder in the file's place: every write
    // fails until it goes.
    notes.sync();
    ASSERT_TRUE(QDir().mkpath(file + QStringLiteral("/inside")));

    harness.model.noteRestoreHandler(Note(QUuid::createUuid(), QStringLiteral("Buy milk"), 1, 1));
    ASSERT_FALSE(page.unsavedText().isEmpty());
    ASSERT_TRUE(QDir(file).removeRecursively());
    harness.scheduler.advance(harness.scheduler.nextDueIn());
    EXPECT_FALSE(harness.model.notesUnsaved());
    EXPECT_TRUE(page.unsavedText().isEmpty());
    QFile stored(file);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_TRUE(stored.readAll().contains("Buy milk"));
    notes.set(false, services);
}
