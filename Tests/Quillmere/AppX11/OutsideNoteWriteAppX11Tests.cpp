// A note open in the real program's editor while another program (a sync client) replaces
// notes.json with a version that adds a line to it, and the user types into the note right
// after: the other program's line is kept, in the note or in a copy named for it.
#include "NotchCore/Notes/NoteJson.h"
#include "NotchCore/Settings/NotchModule.h"
#include "NotchCore/Settings/Preferences.h"

#include "AppProcess.h"
#include "NotchOnDesktop.h"
#include "NoteEditorWindow.h"
#include "OtherProgramWrites.h"
#include "Pump.h"
#include "StoredNoteTexts.h"
#include "XDesktop.h"
#include "XTestKeyboard.h"

#include <QDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <csignal>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// In the open panel on the notes page: the middle of the first row.
const QPoint outsideFirstRow(246, 83);

QStringList outsideStoredTexts(const QString& path) {
    QStringList texts = storedNoteTexts(path);
    texts.sort();
    return texts;
}

} // namespace

TEST(OutsideNoteWriteAppX11, TextAnotherProgramAddedToTheOpenNoteSurvivesTypingRightAfter) {
    XDesktop desktop;
    ASSERT_TRUE(desktop.isConnected());
    XTestKeyboard keyboard;
    // At once, and a second later (the program has most likely taken the write in by then, the
    // editor not yet looked at it by its own clock).
    for (const int pause : {0, 1000}) {
        SCOPED_TRACE(pause);
        desktop.moveTo({desktop.screenSize().width() / 2, desktop.screenSize().height() - 100});

        // The notes alone, so that the panel opens on them.
        AppProcess app{QString()};
        for (NotchModule module : OptionTraits<NotchModule>::cases) {
            app.setSetting(Preferences::Keys::module(module), module == NotchModule::notes);
        }
        const QString data =
            app.environment().value(QStringLiteral("XDG_DATA_HOME")) + QStringLiteral("/Quillmere");
        const QString path = data + QStringLiteral("/notes.json");
        const QUuid id = QUuid::createUuid();
        const QString before = QStringLiteral("Shopping\nbread");
        const QString theirs = before + QStringLiteral("\nmilk");
        ASSERT_TRUE(QDir().mkpath(data));
        ASSERT_TRUE(replaceByRename(path, NoteJson::encode({Note(id, before, 100, 100)}).value()));
        ASSERT_TRUE(app.start()) << app.error().toStdString();

        NotchOnDesktop notch(desktop, app.pid());
        ASSERT_TRUE(notch.find()) << app.output().toStdString();
        ASSERT_TRUE(notch.open()) << "the panel opens under the pointer";
        ASSERT_TRUE(notch.rest());
        desktop.moveTo(notch.drawn().topLeft() + outsideFirstRow);
        pumpFor(300);
        desktop.click();
        ASSERT_TRUE(focusedNoteEditor(desktop, app.pid(), notch.window().id))
            << "no focused note editor\n"
            << app.output().toStdString();

        ASSERT_TRUE(replaceByRename(path, NoteJson::encode({Note(id, theirs, 100, 200)}).value()));
        pumpFor(pause);
        const QString typed = QStringLiteral(" eggs");
        for (const QChar key : typed) {
            keyboard.tap(key.unicode()); // the keysyms of Latin letters and the space
        }

        // Whether the program took the line in before the keys came (they then continue it) or
        // the keys came first (their text stays in the note, the line in a copy named for where
        // it came from), both are kept.
        const QStringList continued{theirs + typed};
        QStringList apart{before + typed, QStringLiteral("Копия из другой программы\n") + theirs};
        apart.sort();
        const auto bothKept = [&] {
            const QStringList stored = outsideStoredTexts(path);
            return stored == continued || stored == apart;
        };
        EXPECT_TRUE(pumpUntil(bothKept, startTimeout))
            << "stored: " << outsideStoredTexts(path).join(QLatin1Char('|')).toStdString() << "\n"
            << app.output().toStdString();

        app.signal(SIGTERM);
        EXPECT_TRUE(app.waitForExit(startTimeout)) << app.output().toStdString();
        EXPECT_TRUE(bothKept()) << outsideStoredTexts(path).join(QLatin1Char('|')).toStdString();
    }
}
