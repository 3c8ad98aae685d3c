#pragma once

// The program's note editor among its windows on the display: a viewable window besides the
// notch, as wide as an editor is. Of several, the last the display lists.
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

} // namespace quillmere::test
