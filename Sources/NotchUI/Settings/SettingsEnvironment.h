#pragma once

#include "NotchCore/Notifications/NotificationSound.h"
#include "NotchCore/System/LaunchAtLogin.h"
#include "NotchCore/System/PrivateAPI.h"
#include "NotchCore/System/SystemHotKeys.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <optional>

namespace quillmere {

class DefaultsStore;

// What the settings window needs of the machine besides the model, the preferences and the
// actions: where its frame is kept, the login item, the system controls' probe, sounds, the
// speech model's size, the browser and the build's version. `live()` is the real one; tests
// pass their own.
struct SettingsEnvironment {
    // The frame, the factory reset and the notification access flag; must outlive the window.
    DefaultsStore* defaults = nullptr;
    std::function<LaunchAtLogin::Context()> loginItem;
    // Runs on a worker thread, never on the interface's, and may still run after the section that
    // asked is gone (a tab switch waits for no probe): it holds what it uses.
    std::function<QList<PrivateAPI::Row>()> availability;
    std::function<void(NotificationSound)> playSound;
    // The speech model's download size in bytes.
    std::function<std::uint64_t()> modelBytes;
    // The desktop's own shortcuts, for the navigation section's warnings; runs on a worker
    // thread, like `availability` perhaps after the section is gone. Empty: none are known.
    std::function<QSet<SystemHotKeys::Assignment>()> systemKeys;
    // Opens an http or https address in the user's browser.
    std::function<void(const QUrl&)> openUrl;
    // The version and build of this program; none where the build did not say.
    std::optional<QString> shortVersion;
    std::optional<QString> build;

    static SettingsEnvironment live(DefaultsStore& defaults);
};

} // namespace quillmere
