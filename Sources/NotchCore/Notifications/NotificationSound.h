#pragma once

#include "NotchCore/Settings/OptionTraits.h"

#include <QString>

#include <array>
#include <optional>

namespace quillmere {

// The sound rung for a mirrored notification or a finished timer.
enum class NotificationSound { none, tink, pop, submarine, glass };

template <> struct OptionTraits<NotificationSound> {
    static constexpr std::array cases{NotificationSound::none, NotificationSound::tink,
                                      NotificationSound::pop, NotificationSound::submarine,
                                      NotificationSound::glass};
};

QString rawValue(NotificationSound sound);
inline QString id(NotificationSound sound) {
    return rawValue(sound);
}
// Only "none" is translated; the sound names show as they are.
QString title(NotificationSound sound);
// The name of the sound that plays the choice; nullopt for `none`.
std::optional<QString> systemName(NotificationSound sound);

} // namespace quillmere
