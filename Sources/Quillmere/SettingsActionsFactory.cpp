/*
 * Clears both update actions in shell, then sets the update check to call the updater only when it
 * is running; automatic updates stay unset.
 */
#include "Quillmere/SettingsActionsFactory.h"

#include "Quillmere/Updates.h"

namespace quillmere {

SettingsActions SettingsActionsFactory::make(SettingsActions shell, Updates& updates) {
    shell.checkForUpdates = nullptr;
    shell.automaticUpdates.reset();
    if (updates.isRunning()) {
        Updates* updater = &updates;
        shell.checkForUpdates = [updater] { updater->checkForUpdates(); };
    }
    return shell;
}

} // namespace quillmere
