/*
 * Maps the language choice to its stored text, its menu title and the language list to store, and
 * picks the list the interface starts with.
 */
#include "NotchCore/Settings/AppLanguage.h"

#include "NotchCore/Support/DefaultsStore.h"
#include "NotchCore/Support/L10n.h"

namespace quillmere {

QString rawValue(AppLanguage language) {
    switch (language) {
    case AppLanguage::system:
        return QStringLiteral("system");
    case AppLanguage::ru:
        return QStringLiteral("ru");
    case AppLanguage::en:
        return QStringLiteral("en");
    }
    return {};
}

QString title(AppLanguage language) {
    switch (language) {
    case AppLanguage::system:
        return L10n::text("language.system", "Как в системе");
    case AppLanguage::ru:
        return QStringLiteral("Русский");
    case AppLanguage::en:
        return QStringLiteral("English");
    }
    return {};
}

std::optional<QStringList> codes(AppLanguage language) {
    switch (language) {
    case AppLanguage::system:
        return std::nullopt;
    case AppLanguage::ru:
        return QStringList{QStringLiteral("ru")};
    case AppLanguage::en:
        return QStringList{QStringLiteral("en")};
    }
    // Reached only by a value outside the enum.
    return std::nullopt;
}

QStringList preferredLanguages(const DefaultsStore& defaults, const QStringList& desktopLanguages) {
    const auto stored = defaults.stringListValue(QStringLiteral("AppleLanguages"));
    // An empty stored list counts as none, so the desktop's list applies; that list is returned as
    // given, even when it is empty.
    if (stored && !stored->isEmpty()) {
        return *stored;
    }
    return desktopLanguages;
}

} // namespace quillmere
