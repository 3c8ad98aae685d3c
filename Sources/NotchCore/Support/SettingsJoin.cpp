/*
 * Merges three versions of a settings map key by key: every key found in base, ours or theirs is
 * visited once, and its surviving value is picked from the three. A key that is absent counts as a
 * value too (nullopt), so removals merge the same way changes do. Values are equal when IniText
 * writes them the same, not when their QVariant types match.
 */
#include "NotchCore/Support/SettingsJoin.h"

#include "NotchCore/Support/IniText.h"

#include <QSet>

#include <optional>

namespace quillmere {

namespace {

// A value as the file holds it: what two values are compared by, whatever type each came as.
QByteArray formOf(const QString& key, const QVariant& value) {
    // The same key goes into both forms, so two forms differ only where their values write
    // differently.
    return IniText::write({{key, value}});
}

} // namespace

QMap<QString, QVariant> SettingsJoin::joined(const QMap<QString, QVariant>& base,
                                             const QMap<QString, QVariant>& ours,
                                             const QMap<QString, QVariant>& theirs,
                                             int& bothChanged) {
    const auto same = [](const QString& key, const std::optional<QVariant>& one,
                         const std::optional<QVariant>& other) {
        // Two absent values match; an absent and a present one never do; two present ones match
        // only by their written form.
        return one.has_value() == other.has_value() &&
               (!one || formOf(key, *one) == formOf(key, *other));
    };
    const auto at = [](const QMap<QString, QVariant>& values,
                       const QString& key) -> std::optional<QVariant> {
        const auto found = values.constFind(key);
        return found == values.cend() ? std::nullopt : std::optional<QVariant>(*found);
    };
    // A union of all three key sets, so a key left only in base (removed on both sides) is still
    // visited and then dropped.
    QSet<QString> keys;
    for (const QMap<QString, QVariant>* values : {&base, &ours, &theirs}) {
        for (auto it = values->cbegin(); it != values->cend(); ++it) {
            keys.insert(it.key());
        }
    }
    QMap<QString, QVariant> joined;
    for (const QString& key : keys) {
        const std::optional<QVariant> was = at(base, key);
        const std::optional<QVariant> mine = at(ours, key);
        const std::optional<QVariant> other = at(theirs, key);
        // Ours is the default: it stands when only we changed the key, and when both sides did.
        std::optional<QVariant> kept = mine;
        // We left the key as base had it, so theirs wins, removal included: base 1, ours 1, theirs
        // 2 gives 2.
        if (same(key, mine, was)) {
            kept = other;
        } else if (!same(key, other, was) && !same(key, other, mine)) {
            // Both moved away from base to different values: base 1, ours 2, theirs 3 keeps 2 and
            // adds one. The counter is only added to, never reset here.
            ++bothChanged;
        }
        // A kept nullopt is a removal, so the key stays out of the result.
        if (kept) {
            joined.insert(key, *kept);
        }
    }
    return joined;
}

} // namespace quillmere
