/*
 * Resolves user-visible texts: the Russian default is returned unless the process-wide language is
 * English and the English table has the key. That table is loaded on first use from every
 * compiled-in JSON file and kept for the whole run. `format` fills %N placeholders in the resolved
 * text in one left-to-right pass. `resolve` turns a stored setting and the desktop's preferred
 * languages into a language.
 */
#include "NotchCore/Support/L10n.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>

namespace quillmere {

namespace {

// Starts as Russian. Being atomic, it can be read from any thread while `setLanguage` stores it,
// without a lock.
std::atomic<L10n::Language>& currentLanguage() {
    static std::atomic<L10n::Language> language{L10n::Language::russian};
    return language;
}

const QHash<QString, QString>& englishTable() {
    // Read once, thread-safely, from the compiled-in files, one per area. Never destroyed: words
    // asked for as the process ends (a failure's cause) find it still there.
    static const auto* table = [] {
        auto* out = new QHash<QString, QString>;
        const QDir folder(QStringLiteral(":/Localization/en"));
        // Files come in name order, and `insert` overwrites, so a key found in two files keeps the
        // later file's text.
        for (const QString& name : folder.entryList({QStringLiteral("*.json")}, QDir::Files)) {
            QFile file(folder.filePath(name));
            if (!file.open(QIODevice::ReadOnly)) {
                continue;
            }
            // A file that is not valid JSON, or holds no object, gives an empty object and adds
            // nothing; values that are not strings are skipped.
            const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
            for (auto it = object.begin(); it != object.end(); ++it) {
                if (it.value().isString()) {
                    out->insert(it.key(), it.value().toString());
                }
            }
        }
        return out;
    }();
    return *table;
}

} // namespace

QString L10n::text(const QString& key, const QString& russian) {
    // A Russian run returns here without touching the table, so the resources are read only at the
    // first English lookup.
    if (language() == Language::russian) {
        return russian;
    }
    return englishText(key).value_or(russian);
}

QString L10n::format(const QString& key, const QString& russian, const QStringList& args) {
    // One pass over the pattern: an argument that itself holds "%2" stays as written.
    const QString pattern = text(key, russian);
    QString out;
    out.reserve(pattern.size());
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        qsizetype end = i + 1;
        int number = 0;
        // Reads at most two digits after '%': end - i stays within 1..2, so %1 to %99. "%10" with
        // a single argument is number 10, not %1 followed by 0, and is copied as written.
        while (c == QLatin1Char('%') && end < pattern.size() && end - i <= 2 &&
               pattern.at(end).isDigit()) {
            number = number * 10 + pattern.at(end).digitValue();
            ++end;
        }
        // A number of zero or one above the count is copied literally, one character per
        // iteration. Example: "%3" with two args gives "%3"; "%%" gives "%%".
        if (c == QLatin1Char('%') && number >= 1 && number <= args.size()) {
            out += args.at(number - 1);
            // Leaves i on the last digit so the loop's ++i steps past the placeholder.
            i = end - 1;
        } else {
            out += c;
        }
    }
    return out;
}

L10n::Language L10n::language() {
    return currentLanguage().load();
}

void L10n::setLanguage(Language language) {
    currentLanguage().store(language);
}

L10n::Language L10n::resolve(const QString& setting, const QStringList& preferredLanguages) {
    if (setting == QLatin1String("ru")) {
        return Language::russian;
    }
    if (setting == QLatin1String("en")) {
        return Language::english;
    }
    // An exact setting wins; otherwise the first listed tag that is Russian or English decides.
    // Example: ["de-DE", "en-US", "ru"] gives English. "rus" matches neither, since a separator or
    // nothing must follow the two letters.
    for (const QString& preferred : preferredLanguages) {
        const QString lower = preferred.toLower();
        if (lower == QLatin1String("ru") || lower.startsWith(QLatin1String("ru-")) ||
            lower.startsWith(QLatin1String("ru_"))) {
            return Language::russian;
        }
        if (lower == QLatin1String("en") || lower.startsWith(QLatin1String("en-")) ||
            lower.startsWith(QLatin1String("en_"))) {
            return Language::english;
        }
    }
    return Language::russian;
}

QString L10n::code(Language language) {
    // Any language not English gives "ru".
    return language == Language::english ? QStringLiteral("en") : QStringLiteral("ru");
}

// Looks in the English table whatever the current language is.
std::optional<QString> L10n::englishText(const QString& key) {
    const auto& table = englishTable();
    auto it = table.constFind(key);
    if (it == table.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

} // namespace quillmere
