#pragma once

#include <QString>

namespace quillmere {

// Puts one plain text on the desktop's clipboard, replacing what it held.
class PlainTextClipboard {
public:
    PlainTextClipboard() = delete;

    // True only when the clipboard holds the text afterwards. Fails without a GUI application
    // or off the main thread, where the clipboard cannot be used.
    static bool write(const QString& text);
};

} // namespace quillmere
