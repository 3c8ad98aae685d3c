// Digits typed into a note opened from the panel's "+" while the pointer stays on the panel, on a
// desktop without a window manager: the editor has the keyboard focus, so they are the note's,
// not the panel's page keys.
#include "NotchCore/Settings/NotchModule.h"
#include "NotchCore/Settings/Preferences.h"

#include "AppProcess.h"
#include "NotchOnDesktop.h"
#include "NoteEditorWindow.h"
#include "Pump.h"
#include "StoredNoteTexts.h"
#include "XDesktop.h"
#include "XTestKeyboard.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// The notes page's "+", in the open panel.
const QPoint digitsNewNote(447, 44);

} // namespace

TEST(NoteDigitsAppX11, DigitsTypedIntoANoteOverThePanelStayInTheNote) {
    XDesktop desktop;
    ASSERT_TRUE(desktop.isConnected());
    XTestKeyboard keyboard;
    desktop.moveTo({desktop.screenSize().width() / 2, desktop.screenSize().height() - 100});

    // Two pages, so that the panel holds the digits 1 and 2 while the pointer rests on it.
    AppProcess app{QString()};
    for (NotchModule module : OptionTraits<NotchModule>::cases) {
        app.setSetting(Preferences::Keys::module(module),
                       module == NotchModule::shelf || module == NotchModule::notes);
    }
    const QString notesPath = app.environment().value(QStringLiteral("XDG_DATA_HOME")) +
                              QStringLiteral("/Quillmere/notes.json");
    ASSERT_TRUE(app.start()) << app.error().toStdString();

    NotchOnDesktop notch(desktop, app.pid());
    ASSERT_TRUE(notch.find()) << app.output().toStdString();
    ASSERT_TRUE(notch.open()) << "the panel opens under the pointer";
    ASSERT_TRUE(notch.rest());
    // With no window of the program focused, the panel's digit keys work: 2 shows the notes.
    ASSERT_TRUE(app.waitForOutput(QStringLiteral("Клавиши панели: занято").toUtf8(), startTimeout))
        << app.output().toStdString();
    keyboard.tap('2');
    pumpFor(500);
    ASSERT_TRUE(notch.rest());

    const qsizetype before = app.output().size();
    desktop.moveTo(notch.drawn().topLeft() + digitsNewNote);
    pumpFor(300);
    desktop.click();
    ASSERT_TRUE(focusedNoteEditor(desktop, app.pid(), notch.window().id))
        << "no focused note editor\n"
        << app.output().toStdString();
    // The panel lets its keys go once the editor has the focus.
    EXPECT_TRUE(pumpUntil(
        [&] { return app.output().mid(before).contains("Клавиши панели отпущены"); }, startTimeout))
        << app.output().mid(before).toStdString();
    EXPECT_GE(notch.drawn().height(), 100) << "the panel stays open under the pointer";

    const QString typed = QStringLiteral("abc 123 def 456");
    for (const QChar key : typed) {
        keyboard.tap(key.unicode()); // the keysyms of Latin letters, digits and the space
    }
    EXPECT_TRUE(
        pumpUntil([&] { return storedNoteTexts(notesPath) == QStringList{typed}; }, startTimeout))
        << "stored: " << storedNoteTexts(notesPath).join(QLatin1Char('|')).toStdString() << "\n"
        << app.output().toStdString();

    app.signal(SIGTERM);
    EXPECT_TRUE(app.waitForExit(startTimeout)) << app.output().toStdString();
    EXPECT_EQ(storedNoteTexts(notesPath).join(QLatin1Char('|')), typed);
}
