#pragma once

namespace quillmere {

// The tabs of the settings window.
enum class SettingsTab {
    general,
    appearance,
    navigation,
    modules,
    notifications,
    voice,
    standby,
    about
};

} // namespace quillmere
