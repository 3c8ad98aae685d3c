#pragma once

// The program's note editor among its windows on the display: a viewable window besides the
// notch, as wide as an editor is. Of several, the last the display lists.
#include "Pump.h"
#include "XDesktop.h"

#include <optional>

namespace quillmere::test {

inline std::optional<XDesktop::Window> noteEditorWindow(XDesktop& desktop, qint64 pid,
                                                        xcb_window_t notch) {
    std::optional<XDesktop::Window> editor;
    for (const XDesktop::Window& one : desktop.windowsOf(pid)) {
        if (one.viewable && one.id != notch && one.frame.width() >= 200) {
            editor = one;
        }
    }
    return editor;
}

// Waits until the program's note editor shows and has the keyboard focus; none when it did not
// within `milliseconds`.
inline std::optional<XDesktop::Window> focusedNoteEditor(XDesktop& desktop, qint64 pid,
                                                         xcb_window_t notch,
                                                         int milliseconds = startTimeout) {
    std::optional<XDesktop::Window> editor;
    const bool focused = pumpUntil(
        [&] {
            if (const auto found = noteEditorWindow(desktop, pid, notch)) {
                editor = found;
            }
            return editor.has_value() && desktop.focus() == editor->id;
        },
        milliseconds);
    return focused ? editor : std::nullopt;
}

} // namespace quillmere::test
