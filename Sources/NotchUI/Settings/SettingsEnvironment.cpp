/*
 * Builds the live environment. Each function member calls the system service only when it is
 * invoked, while the version and build are read once here.
 */
#include "NotchUI/Settings/SettingsEnvironment.h"

#include "NotchCore/Notifications/NotificationSoundPlayer.h"
#include "NotchCore/Support/BuildInfo.h"
#include "NotchCore/Voice/ParakeetModel.h"

#include <QDesktopServices>

namespace quillmere {

SettingsEnvironment SettingsEnvironment::live(DefaultsStore& defaults) {
    SettingsEnvironment environment;
    // Only a pointer to the caller's store is kept, so the store must outlive the returned
    // environment.
    environment.defaults = &defaults;
    environment.loginItem = [] { return LaunchAtLogin::current(); };
    environment.availability = [] { return PrivateAPI::availability(); };
    environment.playSound = [](NotificationSound sound) {
        NotificationSoundPlayer::shared().play(sound);
    };
    // The size is reported for the precision that ParakeetModel::precision names.
    environment.modelBytes = [] { return ParakeetModel::totalBytes(ParakeetModel::precision); };
    environment.systemKeys = [] { return SystemHotKeys::current(); };
    environment.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    environment.shortVersion = BuildInfo::version();
    environment.build = BuildInfo::commit();
    return environment;
}

} // namespace quillmere
