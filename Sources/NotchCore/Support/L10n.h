#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace quillmere {

// The lookup of every user-visible text: a dotted key and the Russian text, which is also the
// default. The English texts live in Resources/Localization/en/ (one file per area) under the same
// keys. The language is chosen once at start and never changes while the process runs.
class L10n {
public:
    enum class Language { russian, english };

    // The text of `key` in the current language; the Russian default when the language is Russian
    // or the English table lacks the key.
    static QString text(const QString& key, const QString& russian);

    // Like `text`, with %1, %2... replaced by `args` in order.
    static QString format(const QString& key, const QString& russian, const QStringList& args);

    static Language language();
    // Fixes the language for the rest of the run; call before any text is shown.
    static void setLanguage(Language language);

    // The language for a stored setting ("system", "ru" or "en"); "system" and anything else take
    // the first of Russian or English among the desktop's preferred languages, else Russian.
    static Language resolve(const QString& setting, const QStringList& preferredLanguages);

    // The language code used for locales and number formats: "ru" or "en".
    static QString code(Language language);

    // The English text of a key, if the table has one.
    static std::optional<QString> englishText(const QString& key);
};

} // namespace quillmere
