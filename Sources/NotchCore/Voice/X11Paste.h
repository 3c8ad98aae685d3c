#pragma once

namespace quillmere {

// The paste keystroke as the X server's XTest extension sends it to the focused window.
class X11Paste {
public:
    // Whether the application's display has XTest.
    static bool isAvailable();
    // Releases the modifiers still held (the dictation hot key's), then presses and releases
    // Ctrl+V on the key that carries "v" in the first group, so a Cyrillic layout works too.
    // False when there is no display, no XTest or no such key.
    static bool pressPaste();
};

} // namespace quillmere
