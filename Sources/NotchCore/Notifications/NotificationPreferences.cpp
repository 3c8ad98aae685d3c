/*
 * Implements the filter's stored and shown names and the allow check of the notification
 * preferences, and moves the preferences to and from the user defaults. load turns each absent or
 * unrecognised stored value into that field's default. save writes both bundle lists sorted by
 * code point, so equal sets always give the same stored order. clear removes exactly the keys that
 * save writes. The muted list can also be read or written alone, through the same set reader and
 * sort.
 */
#include "NotchCore/Notifications/NotificationPreferences.h"

#include "NotchCore/Support/DefaultsStore.h"
#include "NotchCore/Support/L10n.h"

#include <algorithm>

namespace quillmere {

namespace {

QStringList sortedByCodePoint(const QSet<QString>& values) {
    QStringList out(values.begin(), values.end());
    // QString's operator< compares UTF-16 code units, which orders BMP text by code point; a
    // surrogate pair needs a true code point comparison.
    std::sort(out.begin(), out.end(), [](const QString& a, const QString& b) {
        // toUcs4 turns each surrogate pair into one 32-bit value. So U+1F600 (stored as 0xD83D
        // 0xDE00) sorts after U+FFFD, whereas by UTF-16 units 0xD83D would put it first.
        const auto left = a.toUcs4();
        const auto right = b.toUcs4();
        return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
    });
    return out;
}

QSet<QString> readSet(const DefaultsStore& defaults, const QString& key) {
    const auto list = defaults.stringListValue(key);
    // When the key holds no string list the set is empty; duplicate entries in a stored list
    // collapse into one.
    return list ? QSet<QString>(list->begin(), list->end()) : QSet<QString>{};
}

} // namespace

QString rawValue(NotificationFilter filter) {
    switch (filter) {
    case NotificationFilter::allExceptMuted:
        return QStringLiteral("allExceptMuted");
    case NotificationFilter::onlyFavorites:
        return QStringLiteral("onlyFavorites");
    }
    // Reached only for a value outside the enum's two cases, which gives an empty string.
    return {};
}

QString title(NotificationFilter filter) {
    switch (filter) {
    case NotificationFilter::allExceptMuted:
        return L10n::text("notifications.filter.allExceptMuted", "Все, кроме выключенных");
    case NotificationFilter::onlyFavorites:
        return L10n::text("notifications.filter.onlyFavorites", "Только избранные");
    }
    return {};
}

bool NotificationPreferences::allows(const QString& bundleID) const {
    switch (filter) {
    case NotificationFilter::allExceptMuted:
        return !muted.contains(bundleID);
    case NotificationFilter::onlyFavorites:
        return favorites.contains(bundleID);
    }
    // A filter value outside the enum's cases allows no application.
    return false;
}

void NotificationPreferences::setAllowed(bool allowed, const QString& bundleID) {
    switch (filter) {
    case NotificationFilter::allExceptMuted:
        if (allowed) {
            muted.remove(bundleID);
        } else {
            muted.insert(bundleID);
        }
        break;
    case NotificationFilter::onlyFavorites:
        if (allowed) {
            favorites.insert(bundleID);
        } else {
            favorites.remove(bundleID);
        }
        break;
    }
}

NotificationPreferences NotificationSettings::load(const DefaultsStore& defaults) {
    NotificationPreferences out;
    // Any stored text other than "onlyFavorites", including none at all, selects allExceptMuted.
    out.filter = defaults.stringValue(Keys::filter) == QLatin1String("onlyFavorites")
                     ? NotificationFilter::onlyFavorites
                     : NotificationFilter::allExceptMuted;
    out.muted = readSet(defaults, Keys::muted);
    out.favorites = readSet(defaults, Keys::favorites);
    // A missing or unknown stored sound name falls back to no sound.
    out.sound = fromRawValue<NotificationSound>(defaults.stringValue(Keys::sound))
                    .value_or(NotificationSound::none);
    out.onlyInNotch = defaults.boolValue(Keys::onlyInNotch).value_or(false);
    const FocusShortcutNames standard = FocusShortcutNames::standard();
    // Each shortcut name missing from the defaults takes its standard value on its own.
    out.focusShortcuts.on = defaults.stringValue(Keys::focusOn).value_or(standard.on);
    out.focusShortcuts.off = defaults.stringValue(Keys::focusOff).value_or(standard.off);
    return out;
}

void NotificationSettings::save(const NotificationPreferences& preferences,
                                DefaultsStore& defaults) {
    defaults.setValue(Keys::muted, sortedByCodePoint(preferences.muted));
    defaults.setValue(Keys::favorites, sortedByCodePoint(preferences.favorites));
    defaults.setValue(Keys::filter, rawValue(preferences.filter));
    defaults.setValue(Keys::sound, rawValue(preferences.sound));
    defaults.setValue(Keys::onlyInNotch, preferences.onlyInNotch);
    defaults.setValue(Keys::focusOn, preferences.focusShortcuts.on);
    defaults.setValue(Keys::focusOff, preferences.focusShortcuts.off);
}

void NotificationSettings::clear(DefaultsStore& defaults) {
    // This list has to match the keys save writes, or a cleared store keeps stale values that load
    // would read back.
    for (const QString& key : {Keys::muted, Keys::favorites, Keys::filter, Keys::sound,
                               Keys::onlyInNotch, Keys::focusOn, Keys::focusOff}) {
        defaults.remove(key);
    }
}

QSet<QString> NotificationSettings::loadMuted(const DefaultsStore& defaults) {
    return readSet(defaults, Keys::muted);
}

void NotificationSettings::saveMuted(const QSet<QString>& muted, DefaultsStore& defaults) {
    // Writes only the muted key; the filter, favorites and other stored values stay as they are.
    defaults.setValue(Keys::muted, sortedByCodePoint(muted));
}

} // namespace quillmere
