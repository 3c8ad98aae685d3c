// The notes module as the application runs it: the live services (notes.json in the application
// folder, the editor window on the Qt event loop), the module switch and the notes page.
#include "CategoryLog.h"
#include "ModelHarness.h"
#include "NotchCore/Notes/NoteJson.h"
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

#include <cerrno>
#include <functional>

#include "NoModuleServices.h"
#include "OtherProgramWrites.h"
#include "RefusingInotifyCalls.h"
#include "WaitFor.h"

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

// The notes module alone, its store in a folder of the test's own retrying on `scheduler`; with
// `inotify`, following the file as the program does, polled on `scheduler` where refused.
class NotesOnlyServices final : public test::NoModuleServices {
public:
    NotesOnlyServices(QString folder, Scheduler& scheduler, InotifyHub* inotify = nullptr)
        : folder_(std::move(folder)), scheduler_(scheduler), inotify_(inotify) {}

    std::optional<Notes> makeNotes() override {
        Notes notes;
        auto store = std::make_unique<NoteStore>(folder_, NoteStore::Mover{},
                                                 NoteStore::maximumFileSize, &scheduler_);
        if (inotify_) {
            notes.follow =
                LiveModuleServices::notesFollower(store->filePath(), *inotify_, scheduler_);
        }
        notes.store = std::move(store);
        return notes;
    }

private:
    QString folder_;
    Scheduler& scheduler_;
    InotifyHub* inotify_;
};

// The titles of the notes the page lists.
QStringList listed(const NotesPage& page) {
    QStringList titles;
    for (const NoteRow* row : page.rows()) {
        titles << row->titleText();
    }
    return titles;
}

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

// Another program writes the notes file while the page shows it and no editor is open: the page
// lists what it wrote, as an open editor shows it. Written in place, then replaced by a rename.
TEST(NotesEndToEnd, ThePageListsWhatAnotherProgramWritesToTheNotesFile) {
    const QString path = AppFolders::applicationFolder() + QStringLiteral("/notes.json");
    QFile::remove(path);
    ModelHarness harness(700000000);
    InotifyHub inotify;
    LiveModuleServices services(harness.defaults, inotify);
    NotesSwitch notes(harness.model, harness.clock);
    notes.set(true, services);
    notes.sync();
    NotesPage page(harness.model);
    page.resize(470, 260);
    page.show();
    ASSERT_TRUE(listed(page).isEmpty());

    const std::pair<const char*, std::function<bool(const QString&, const QByteArray&)>> writes[] =
        {
            {"written in place", writeInPlace},
            {"replaced by a rename", replaceByRename},
        };
    QList<Note> theirs;
    QStringList expected;
    for (const auto& [name, write] : writes) {
        SCOPED_TRACE(name);
        const QString title =
            QStringLiteral("Из другой программы: %1").arg(QString::fromUtf8(name));
        theirs.prepend(
            Note(QUuid::createUuid(), title, 10.0 + theirs.size(), 10.0 + theirs.size()));
        expected.prepend(title);
        ASSERT_TRUE(write(path, NoteJson::encode(theirs).value_or(QByteArray())));
        EXPECT_TRUE(waitFor([&] { return listed(page) == expected; }))
            << listed(page).join(QLatin1Char('|')).toStdString();
    }
    notes.set(false, services);
    QFile::remove(path);
}

// Where the system refuses inotify, the notes page lists another program's write within the
// poll's interval, and the log says once why changes come late.
TEST(NotesEndToEnd, WithInotifyRefusedThePageListsAnotherProgramsWriteWithinThePollsInterval) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/notes.json");
    auto refusals = std::make_shared<RefusingInotifyCalls::Refusals>();
    refusals->instance = EMFILE;
    const std::unique_ptr<InotifyHub> inotify = RefusingInotifyCalls::hub(refusals);
    CategoryLog log("com.orvak.notch.notes");
    ModelHarness harness(700000000);
    NotesOnlyServices services(dir.path(), harness.scheduler, inotify.get());
    NotesSwitch notes(harness.model, harness.clock);
    notes.set(true, services);
    notes.sync();
    NotesPage page(harness.model);
    page.resize(470, 260);
    page.show();

    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        const QString title = QStringLiteral("Из другой программы %1").arg(round);
        ASSERT_TRUE(
            replaceByRename(path, NoteJson::encode({Note(QUuid::createUuid(), title, round, round)})
                                      .value_or(QByteArray())));
        harness.scheduler.advance(WatchedFile::pollInterval);
        EXPECT_EQ(listed(page), QStringList{title});
    }
    EXPECT_EQ(log.count(QStringLiteral("Изменения файла заметок не отслеживаются (")), 1);
    notes.set(false, services);
}
