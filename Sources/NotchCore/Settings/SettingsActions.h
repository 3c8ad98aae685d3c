#pragma once

#include "NotchCore/Settings/SettingsTab.h"

#include <functional>
#include <optional>

namespace quillmere {

// What the settings and welcome windows can do to the application beyond editing settings. They
// hold no service; the application fills this record once at launch.
struct SettingsActions {
    // Reads and writes one flag.
    struct Binding {
        std::function<bool()> get;
        std::function<void(bool)> set;
    };

    std::function<void()> openFullDiskAccess;
    std::function<void()> openLoginItems;
    std::function<void()> showStandby;
    std::function<void()> restart;
    std::function<void()> installFocusShortcuts;
    std::function<void()> openCalendarAccess;
    std::function<void()> openRemindersAccess;
    std::function<void()> openMicrophoneAccess;
    std::function<void()> openAccessibilityAccess;
    std::function<void(SettingsTab)> openSettingsTab;
    // Opens the settings scrolled to the panel's hot-key field, which takes the focus.
    std::function<void()> chooseHotKey;
    std::function<void()> openSetup;
    // Present only while an updater runs.
    std::function<void()> checkForUpdates;
    std::optional<Binding> automaticUpdates;
};

} // namespace quillmere
