#include "NotchUI/Settings/SettingsEnvironment.h"

#include "NotchCore/Notifications/NotificationSoundPlayer.h"

#include <QDesktopServices>

namespace quillmere {

namespace {

// The int8 model files with their configuration and vocabulary, about 670 MB; the downloader
// that owns the file table answers this once it is wired in.
constexpr std::uint64_t speechModelBytes = 670'000'000;

} // namespace

SettingsEnvironment SettingsEnvironment::live(DefaultsStore& defaults) {
    SettingsEnvironment environment;
    environment.defaults = &defaults;
    environment.loginItem = [] { return LaunchAtLogin::current(); };
    environment.availability = [] { return PrivateAPI::availability(); };
    environment.playSound = [](NotificationSound sound) {
        NotificationSoundPlayer::shared().play(sound);
    };
    environment.modelBytes = [] { return speechModelBytes; };
    environment.systemKeys = [] { return SystemHotKeys::current(); };
    environment.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
#ifdef QUILLMERE_VERSION
    environment.shortVersion = QString::fromLatin1(QUILLMERE_VERSION);
#endif
#ifdef QUILLMERE_BUILD
    environment.build = QString::fromLatin1(QUILLMERE_BUILD);
#endif
    return environment;
}

} // namespace quillmere
