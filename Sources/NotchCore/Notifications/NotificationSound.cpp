/*
 * Maps each sound choice to the word stored in settings, the title shown to the user and the name
 * of the sound that plays it. title() leans on systemName(), so both switches must give a name for
 * every case but `none`.
 */
#include "NotchCore/Notifications/NotificationSound.h"

#include "NotchCore/Support/L10n.h"

namespace quillmere {

QString rawValue(NotificationSound sound) {
    switch (sound) {
    case NotificationSound::none:
        return QStringLiteral("none");
    case NotificationSound::tink:
        return QStringLiteral("tink");
    case NotificationSound::pop:
        return QStringLiteral("pop");
    case NotificationSound::submarine:
        return QStringLiteral("submarine");
    case NotificationSound::glass:
        return QStringLiteral("glass");
    }
    // Reached only for a value outside the enum's cases, which gets an empty raw value.
    return {};
}

QString title(NotificationSound sound) {
    if (sound == NotificationSound::none) {
        return L10n::text("notifications.sound.none", "Без звука");
    }
    // `none` returned above, and every other case has a system name, so the dereference holds:
    // title(pop) gives "Pop". A new case must get a name in systemName() before it reaches here.
    return *systemName(sound);
}

std::optional<QString> systemName(NotificationSound sound) {
    switch (sound) {
    case NotificationSound::none:
        return std::nullopt;
    case NotificationSound::tink:
        return QStringLiteral("Tink");
    case NotificationSound::pop:
        return QStringLiteral("Pop");
    case NotificationSound::submarine:
        return QStringLiteral("Submarine");
    case NotificationSound::glass:
        return QStringLiteral("Glass");
    }
    return std::nullopt;
}

} // namespace quillmere
