#pragma once

class QMessageBox;
class QWidget;

namespace quillmere {

// Makes an ordinary window of the application (settings, welcome, note editor) look like the
// panel: a dark or light palette by the panel's appearance and the panel colour as background.
// These windows stay opaque under every theme, glass included: only the panel is see-through.
class WindowChrome {
public:
    // Gives `window` the current theme.
    static void apply(QWidget* window);
    // Applies the theme now and again after every appearance change, for as long as the window
    // exists. Call once per window, when it is created: the registration is never removed.
    static void follow(QWidget* window);
    // Gives a message box the theme and room around and beside its texts, so that short texts
    // do not leave it squeezed around them. Call once its texts and buttons are set: the box
    // lays itself out afresh when they change.
    static void applyToMessageBox(QMessageBox* box);

    // The narrowest a message box's explanation gets, and the box's margin.
    static constexpr int messageWidth = 320;
    static constexpr int messageMargin = 20;
};

} // namespace quillmere
