#pragma once

#include <QMargins>
#include <QtGlobal>

#include <optional>

namespace quillmere {

// What the desktop's window manager tells about the windows it manages, through the root
// window's and the windows' own properties: whether one runs, its active window, and the frame it
// puts around a window. Without an X display or a window manager there is nothing to tell.
class X11WindowManager {
public:
    using Window = quint32;

    // Whether a window manager runs: the root names its check window, and that window names
    // itself (a manager that has gone may leave the root's property behind).
    static bool running();
    // The window the manager holds active; nullopt where none is, or no manager says so.
    static std::optional<Window> activeWindow();

    // The frame the manager has put around `window`, in the server's pixels (left, top, right,
    // bottom); nullopt while it has said none.
    static std::optional<QMargins> frameExtents(Window window);
    // The frame the manager will put around `window` once it is mapped: asked of a manager that
    // answers such questions, waiting at most `waitMs` for its answer. Where the window has a
    // frame already, that one.
    static std::optional<QMargins> requestFrameExtents(Window window, int waitMs);

    X11WindowManager() = delete;
};

} // namespace quillmere
