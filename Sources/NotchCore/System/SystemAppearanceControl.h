#pragma once

#include "NotchCore/System/ColorSchemeSetting.h"

#include <functional>

namespace quillmere {

// The theme switch: reads and writes the desktop's colour-scheme setting. The look it shows and
// flips is the one the setting holds, so that each press undoes the last whatever the rest of the
// desktop (a portal, the palette) reports; only where the setting cannot be read does
// `fallback` (the application's reader of the desktop's look) decide.
class SystemAppearanceControl {
public:
    explicit SystemAppearanceControl(std::function<bool()> fallback,
                                     ColorSchemeSetting setting = ColorSchemeSetting());

    // "prefer-dark" is dark; "default" and "prefer-light" are light.
    bool isDark() const;
    // Stores the opposite of the current look. True only when the setting was written; a
    // refusal is logged.
    bool toggle() const;

private:
    std::function<bool()> fallback_;
    ColorSchemeSetting setting_;
};

} // namespace quillmere
