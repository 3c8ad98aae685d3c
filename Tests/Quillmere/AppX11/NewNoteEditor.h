#pragma once

// A new note's editor in the real program, opened the way a user does: the panel, shown with the
// notes alone, opens on the notes page, whose "+" opens the editor.
#include "AppProcess.h"
#include "NotchOnDesktop.h"
#include "NoteEditorWindow.h"
#include "Pump.h"
#include "XDesktop.h"

#include "NotchCore/Settings/NotchModule.h"
#include "NotchCore/Settings/Preferences.h"

#include <QPoint>

#include <gtest/gtest.h>

#include <optional>

namespace quillmere::test {

// Before the start: the notes are the program's only module, so that the panel opens on them.
inline void showNotesAlone(AppProcess& app) {
    for (NotchModule module : OptionTraits<NotchModule>::cases) {
        app.setSetting(Preferences::Keys::module(module), module == NotchModule::notes);
    }
}

// Opens the started program's panel, presses the notes page's "+" and waits for the editor, then
// rests the pointer on it so that the keys typed next reach it. Call it in
// ASSERT_NO_FATAL_FAILURE: it fails when the panel or the editor does not show.
inline void openNewNoteEditor(XDesktop& desktop, AppProcess& app,
                              std::optional<XDesktop::Window>& editor) {
    NotchOnDesktop notch(desktop, app.pid());
    ASSERT_TRUE(notch.find()) << app.output().toStdString();
    ASSERT_TRUE(notch.open()) << "the panel opens under the pointer";
    pumpFor(600);
    // The notes page's "+", in the open panel.
    desktop.moveTo(notch.drawn().topLeft() + QPoint(447, 44));
    pumpFor(200);
    desktop.click();
    ASSERT_TRUE(pumpUntil(
        [&] {
            if (const auto found = noteEditorWindow(desktop, app.pid(), notch.window().id)) {
                editor = found;
            }
            return editor.has_value();
        },
        startTimeout))
        << "no note editor\n"
        << app.output().toStdString();
    desktop.moveTo(editor->frame.center());
    pumpFor(500);
}

} // namespace quillmere::test
