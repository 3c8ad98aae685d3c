// Two sessions with the notes editor open on one note, where the data folder could not be locked:
// each session's notes module over its own store on the shared folder, its editor window driven
// by its own fake scheduler, typed into as a user types.
#include "CategoryLog.h"
#include "ModelHarness.h"
#include "NoModuleServices.h"
#include "NotchCore/Notes/NoteJson.h"
#include "NotchCore/Notes/NoteStore.h"
#include "NotchUI/Notes/NoteEditorWindowController.h"
#include "NotchUI/Notes/NoteTextView.h"
#include "QtPrinters.h"
#include "Quillmere/NotesSwitch.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

const QUuid noteId = QUuid::fromString(QStringLiteral("0F8E5A2C-1B3D-4E5F-9A8B-7C6D5E4F3A2B"));
const QString copyTitle = QStringLiteral("Копия из другого сеанса Quillmere");

// The notes module of one session: its store on `folder`, its editor on the harness's scheduler.
class SessionServices final : public NoModuleServices {
public:
    SessionServices(QString folder, ModelHarness& harness)
        : folder_(std::move(folder)), harness_(harness) {}

    std::optional<Notes> makeNotes() override {
        Notes notes;
        notes.store =
            std::make_unique<NoteStore>(folder_, NoteStore::Mover{}, NoteStore::maximumFileSize,
                                        &harness_.scheduler, NoteStore::Others::sessions);
        notes.makeEditor = [this](NoteEditor::Write write, NoteEditor::Text text) {
            auto editor = std::make_unique<NoteEditorWindowController>(
                std::move(write), std::move(text), harness_.scheduler, harness_.defaults);
            editor_ = editor.get();
            return std::unique_ptr<NoteEditor>(std::move(editor));
        };
        return notes;
    }

    NoteEditorWindowController* editor() const { return editor_; }

private:
    QString folder_;
    ModelHarness& harness_;
    NoteEditorWindowController* editor_ = nullptr;
};

struct Session {
    explicit Session(const QString& folder) : services(folder, harness) {
        notes.set(true, services);
        notes.sync();
    }
    ~Session() { notes.set(false, services); }

    NoteTextView* open() {
        harness.model.openNote(noteId);
        return services.editor() ? services.editor()->window()->findChild<NoteTextView*>()
                                 : nullptr;
    }
    // Types at the end of the note and lets the editor save it.
    void type(NoteTextView* view, const QString& text) {
        view->moveCursor(QTextCursor::End);
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0) {
                QTest::keyClick(view, Qt::Key_Return);
            }
            QTest::keyClicks(view, lines[i]);
        }
        harness.scheduler.advance(NoteEditorWindowController::saveDelay);
    }
    // Time for the open editor to look at what the other session saved.
    void lookAround() { harness.scheduler.advance(NoteEditorWindowController::lookInterval); }

    ModelHarness harness{700000000};
    SessionServices services;
    NotesSwitch notes{harness.model, harness.clock};
};

QList<Note> stored(const QString& folder) {
    QFile file(folder + QStringLiteral("/notes.json"));
    return file.open(QIODevice::ReadOnly) ? NoteJson::decode(file.readAll()).value_or(QList<Note>())
                                          : QList<Note>();
}

qsizetype copies(const QList<Note>& notes) {
    return std::count_if(notes.begin(), notes.end(),
                         [](const Note& note) { return note.text.startsWith(copyTitle); });
}

} // namespace

// Typing in turn, each session after the other saved, is no conflict: each open editor takes in
// what the other saved, so no copy is made and the note holds every round's text in order. Edits
// that truly overlap make a copy each, said once for the note.
TEST(NoteSessions, EditorsTypingInTurnMakeNoCopyAndAnOverlapIsSaidOnce) {
    QTemporaryDir dir;
    {
        QFile file(dir.path() + QStringLiteral("/notes.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(NoteJson::encode({Note(noteId, QStringLiteral("Shopping"), 1, 1)}).value());
    }
    test::CategoryLog log("com.orvak.notch.notes");
    Session a(dir.path());
    Session b(dir.path());
    NoteTextView* inA = a.open();
    NoteTextView* inB = b.open();
    ASSERT_TRUE(inA && inB);

    QString expected = QStringLiteral("Shopping");
    for (int round = 1; round <= 4; ++round) {
        SCOPED_TRACE(round);
        const QString fromA = QStringLiteral("\nbread %1").arg(round);
        const QString fromB = QStringLiteral("\nmilk %1").arg(round);
        a.type(inA, fromA);
        b.lookAround();
        b.type(inB, fromB);
        a.lookAround();
        expected += fromA + fromB;
        EXPECT_EQ(inA->toPlainText(), expected);
        EXPECT_EQ(inB->toPlainText(), expected);
    }
    EXPECT_EQ(copies(stored(dir.path())), 0);
    EXPECT_EQ(stored(dir.path()).size(), 1);
    EXPECT_EQ(a.harness.model.notes(), b.harness.model.notes()) << "both pages list the same";

    // Both type before either looks, twice: a copy each time, said once.
    for (int round = 1; round <= 2; ++round) {
        a.type(inA, QStringLiteral("\neggs %1").arg(round));
        b.type(inB, QStringLiteral("\ntea %1").arg(round));
        a.lookAround();
        b.lookAround();
    }
    EXPECT_EQ(copies(stored(dir.path())), 2);
    EXPECT_EQ(log.count(QStringLiteral("в другом сеансе")), 1)
        << log.messages().join('\n').toStdString();
}
