#pragma once

#include <QSet>
#include <QtGlobal>

#include <optional>

class QWidget;

namespace quillmere {

// The X server's keyboard focus, for windows outside the window manager's care: the manager
// hands the focus only to the windows it manages, so such a window that must hear the keys
// takes it itself, and gives it back when it is done. Without an X display there is no focus to
// tell or take.
class X11KeyboardFocus {
public:
    // The focus as the server knows it: a window, or one of the server's two special values
    // (none, the window under the pointer), which `giveTo` accepts back as they are.
    using Holder = quint32;

    // Who has the focus now; nullopt without an X display.
    static std::optional<Holder> current();
    // Gives the focus to `window`, falling back to its parent when it goes. False where it cannot
    // have it yet (not on screen) or there is no X display.
    static bool take(QWidget* window);
    // Whether `window` has the focus now.
    static bool holds(QWidget* window);
    // Gives the focus to `holder`; false where that window is gone or cannot take it.
    static bool giveTo(Holder holder);
    // Gives the focus back to `holder`, which had it before; where that window is gone or can no
    // longer take it, to the window manager's active window, else to nothing: none under a window
    // manager, which then hands it to a window of its choice, the window under the pointer
    // without one. Never to the root window, where it would stay with nobody to hear the keys.
    static void giveBack(Holder holder);
    // The keys held down now, by X key code (a key event's native scan code); none without an X
    // display.
    static QSet<quint32> heldKeys();

    X11KeyboardFocus() = delete;
};

} // namespace quillmere
