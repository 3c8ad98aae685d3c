// The notes module as the application runs it: the live services (notes.json in the application
// folder, the editor window on the Qt event loop), the module switch and the notes page.
#include "ModelHarness.h"
#include "NotchCore/Support/AppFolders.h"
#include "NotchCore/Support/MemoryDefaultsStore.h"
#include "NotchUI/Notes/NoteEditorView.h"
#include "NotchUI/Notes/NoteEditorWindowController.h"
#include "NotchUI/Notes/NoteTextView.h"
#include "NotchUI/Pages/NotesPage.h"
#include "Quillmere/LiveModuleServices.h"
#include "Quillmere/NotesSwitch.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTest>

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

} // namespace

TEST(NotesEndToEnd, TypedTextIsStoredAndListedAfterARestart) {
    MemoryDefaultsStore defaults;
    LiveModuleServices services(defaults);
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
