#pragma once

#include "NotchCore/System/ColorSchemeSetting.h"

#include <functional>

namespace quillmere {

// Reads whether the desktop looks dark (from the portal reader the application already keeps)
// and switches it through the colour-scheme setting.
class SystemAppearanceControl {
public:
    explicit SystemAppearanceControl(std::function<bool()> isDark,
                                     ColorSchemeSetting setting = ColorSchemeSetting());

    bool isDark() const { return isDark_ ? isDark_() : false; }
    // Stores the opposite of the current look. True only when the setting was written; a
    // refusal is logged.
    bool toggle() const;

private:
    std::function<bool()> isDark_;
    ColorSchemeSetting setting_;
};

} // namespace quillmere
