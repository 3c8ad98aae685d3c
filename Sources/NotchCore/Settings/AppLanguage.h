#pragma once

#include "NotchCore/Settings/OptionTraits.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace quillmere {

class DefaultsStore;

// The interface language the user chose.
enum class AppLanguage { system, ru, en };

template <> struct OptionTraits<AppLanguage> {
    static constexpr std::array cases{AppLanguage::system, AppLanguage::ru, AppLanguage::en};
};

QString rawValue(AppLanguage language);
inline QString id(AppLanguage language) {
    return rawValue(language);
}
// "Русский" and "English" read the same in every language; only `system` is translated.
QString title(AppLanguage language);
// The language list stored for this choice; nullopt for `system`, whose list is removed so
// that the desktop's own order applies.
std::optional<QStringList> codes(AppLanguage language);

// The preferred-language list to resolve the interface language with at start: the stored
// "AppleLanguages" list when there is one, else the desktop's own list.
QStringList preferredLanguages(const DefaultsStore& defaults, const QStringList& desktopLanguages);

} // namespace quillmere
