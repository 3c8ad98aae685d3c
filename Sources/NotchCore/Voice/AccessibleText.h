#pragma once

#include <QString>

namespace quillmere {

// Writing into the focused field through the desktop's accessibility interface.
class AccessibleText {
public:
    // Replaces the focused field's selection with `text`; whether the field took it.
    static bool writeToFocused(const QString& text);
};

} // namespace quillmere
