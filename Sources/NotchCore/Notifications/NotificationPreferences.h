#pragma once

#include "NotchCore/Notifications/FocusShortcutNames.h"
#include "NotchCore/Notifications/NotificationSound.h"
#include "NotchCore/Settings/OptionTraits.h"
#include "NotchCore/Support/Date.h"

#include <QSet>
#include <QString>

#include <array>

namespace quillmere {

class DefaultsStore;

// Which applications may show in the notch.
enum class NotificationFilter { allExceptMuted, onlyFavorites };

template <> struct OptionTraits<NotificationFilter> {
    static constexpr std::array cases{NotificationFilter::allExceptMuted,
                                      NotificationFilter::onlyFavorites};
};

QString rawValue(NotificationFilter filter);
inline QString id(NotificationFilter filter) {
    return rawValue(filter);
}
QString title(NotificationFilter filter);

// The user's choices about mirrored notifications. A default-built value is the default setting.
struct NotificationPreferences {
    NotificationFilter filter = NotificationFilter::allExceptMuted;
    QSet<QString> muted;     // bundle identifiers silenced under allExceptMuted
    QSet<QString> favorites; // bundle identifiers allowed under onlyFavorites
    NotificationSound sound = NotificationSound::none;
    bool onlyInNotch = false;
    FocusShortcutNames focusShortcuts = FocusShortcutNames::standard();

    // Whether a notification of the application may show under the current filter.
    bool allows(const QString& bundleID) const;
    bool isAllowed(const QString& bundleID) const { return allows(bundleID); }
    // Edits only the list the current filter reads, so switching the filter back finds the other
    // list as it was.
    void setAllowed(bool allowed, const QString& bundleID);

    friend bool operator==(const NotificationPreferences&,
                           const NotificationPreferences&) = default;
};

// An application seen sending notifications.
struct NotificationSender {
    QString bundleID;
    QString name;  // display name as last seen
    Date lastSeen; // its latest notification

    QString id() const { return bundleID; }

    friend bool operator==(const NotificationSender&, const NotificationSender&) = default;
};

// The notification settings in the user defaults, under the "notifications." keys.
class NotificationSettings {
public:
    struct Keys {
        static inline const QString muted = QStringLiteral("notifications.muted");
        static inline const QString favorites = QStringLiteral("notifications.favorites");
        static inline const QString filter = QStringLiteral("notifications.filter");
        static inline const QString sound = QStringLiteral("notifications.sound");
        static inline const QString onlyInNotch = QStringLiteral("notifications.onlyInNotch");
        static inline const QString focusOn = QStringLiteral("notifications.focusShortcut.on");
        static inline const QString focusOff = QStringLiteral("notifications.focusShortcut.off");
    };

    // Reads all seven keys; anything absent or unreadable gives that field's default.
    static NotificationPreferences load(const DefaultsStore& defaults);
    // Writes all seven keys; the lists sorted by code point.
    static void save(const NotificationPreferences& preferences, DefaultsStore& defaults);
    // Removes the seven keys (and nothing else of the subsystem).
    static void clear(DefaultsStore& defaults);

    static QSet<QString> loadMuted(const DefaultsStore& defaults);
    static void saveMuted(const QSet<QString>& muted, DefaultsStore& defaults);
};

} // namespace quillmere
