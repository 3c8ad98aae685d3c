#pragma once

// The program's windows besides the notch, told apart on the display by their size: the notch
// hangs from the top edge, they open lower down, centred.
#include "XDesktop.h"

#include <QSize>

#include <optional>

namespace quillmere::test {

// The first viewable window of the program below the top edge at least `least` in size.
inline std::optional<XDesktop::Window> windowBelowTop(XDesktop& desktop, qint64 pid, QSize least) {
    for (const XDesktop::Window& window : desktop.windowsOf(pid)) {
        if (window.viewable && window.frame.width() >= least.width() &&
            window.frame.height() >= least.height() && window.frame.top() > 0) {
            return window;
        }
    }
    return std::nullopt;
}
inline std::optional<XDesktop::Window> settingsWindowOf(XDesktop& desktop, qint64 pid) {
    return windowBelowTop(desktop, pid, QSize(620, 420));
}
inline std::optional<XDesktop::Window> welcomeWindowOf(XDesktop& desktop, qint64 pid) {
    return windowBelowTop(desktop, pid, QSize(560, 600));
}

} // namespace quillmere::test
