#pragma once

#include <initializer_list>

class QMenuBar;
class QWidget;

namespace quillmere {

// The menu bar of the application's own windows (settings, welcome, note editor): the edit
// menu and the window menu. Linux has no application-wide menu bar, so each window that wants
// the edit keys gets its own. The items have no fixed target: an edit item goes to the focused
// widget of the active window (or the nearest of its parents that can take it), a window item
// to the active window.
class MainMenu {
public:
    MainMenu() = delete;

    // A new menu bar: "Правка" (undo, redo, separator, cut, copy, paste, select all) and
    // "Окно" (minimise, close). Each action's object name is its text key.
    static QMenuBar* make(QWidget* parent = nullptr);

    // Puts a new menu bar into `window` (a main window's menu bar, else its layout's) and
    // makes its keys work there, also while the bar is hidden. Returns the bar, owned by
    // `window`.
    static QMenuBar* install(QWidget* window);

    // Calls the first of `names` (no-argument slot names such as "undoText") that the focused
    // widget of the active window has, else tries its parents up to the window. Whether a slot
    // was called.
    static bool sendToFocus(std::initializer_list<const char*> names);
};

} // namespace quillmere
