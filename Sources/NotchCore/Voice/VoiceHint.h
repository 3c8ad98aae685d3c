#pragma once

#include "NotchCore/System/HotKeyCombo.h"

#include <QString>

#include <optional>

namespace quillmere {

// The line about the dictation hot key on the voice page and in the settings.
class VoiceHint {
public:
    static QString hotKey(const std::optional<HotKeyCombo>& combo);
    // The same inside the settings, whose row has its own button to assign the keys.
    static QString hotKeyInSettings(const std::optional<HotKeyCombo>& combo);
};

} // namespace quillmere
