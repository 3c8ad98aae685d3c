#pragma once

#include "NotchCore/Settings/SettingsActions.h"

namespace quillmere {

class Updates;

// Builds the record the settings and welcome windows act through. The update check and the
// automatic-update switch are offered only while an updater runs, decided once, here.
class SettingsActionsFactory {
public:
    // `shell` carries every action but the two update ones; `updates` must outlive the record.
    static SettingsActions make(SettingsActions shell, Updates& updates);
};

} // namespace quillmere
