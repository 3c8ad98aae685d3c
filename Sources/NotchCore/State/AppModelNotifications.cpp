// The central model's notification intake, sender list and filter, focus switch and access
// re-check.
#include "NotchCore/Notifications/NotificationFeed.h"
#include "NotchCore/Notifications/NotificationSoundPlayer.h"
#include "NotchCore/State/AppModel.h"

#include <QCollator>

#include <algorithm>

namespace quillmere {

// ---- Notifications.

void AppModel::receive(const NotchNotification& notification) {
    // The sender is listed even when its notifications are filtered out, so that it can be
    // allowed again.
    remember(notification);
    // A filtered notification stops here: it gets no feed entry, no activity and no sound.
    if (!notificationPreferences_.allows(notification.appBundleID)) {
        return;
    }
    // The feed is rebuilt with the new notification and capped at NotificationFeed::limit entries.
    setNotifications(
        NotificationFeed::inserting(notification, notifications_, NotificationFeed::limit));
    present(NotchActivity::notification(notification));
    soundPlayer_.play(notificationPreferences_.sound);
}

void AppModel::remember(const NotchNotification& notification) {
    // Senders are keyed by bundle ID; the record takes the latest name and date.
    const NotificationSender sender{notification.appBundleID, notification.appName,
                                    notification.date};
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    modifyNotificationSenders([&](QList<NotificationSender>& senders) {
        const auto same =
            std::find_if(senders.begin(), senders.end(), [&](const NotificationSender& known) {
                return known.bundleID == sender.bundleID;
            });
        // A known bundle ID is replaced in place, so each ID appears once.
        if (same != senders.end()) {
            *same = sender;
        } else {
            senders.append(sender);
        }
        // The sort is stable and ignores case, so "mail" and "Mail" compare equal and keep their
        // existing order.
        std::stable_sort(senders.begin(), senders.end(),
                         [&collator](const NotificationSender& a, const NotificationSender& b) {
                             return collator.compare(a.name, b.name) < 0;
                         });
    });
}

void AppModel::clearNotifications() {
    modifyNotifications([](QList<NotchNotification>& list) { list.clear(); });
}

void AppModel::setNotificationAllowed(bool allowed, const QString& bundleID) {
    modifyNotificationPreferences(
        [&](NotificationPreferences& preferences) { preferences.setAllowed(allowed, bundleID); });
}

// ---- Focus and access.

AppModel::FocusToggle AppModel::toggleFocus() {
    if (!isFocusAvailable_) {
        return FocusToggle::noAccess();
    }
    // Written as "== false" because the value is optional: an unknown state (nullopt) does not
    // block the toggle here, and only a definite false does.
    if (focusShortcutsInstalled_ == false) {
        return FocusToggle::noShortcuts();
    }
    const bool wanted = !focus_.isActive;
    if (!focusToggleHandler) {
        return FocusToggle::noShortcuts();
    }
    // The handler is copied so that it outlives any reassignment made during the call.
    const auto handler = focusToggleHandler;
    // A handler that reports failure is shown as missing shortcuts.
    return handler(wanted) ? FocusToggle::switched(wanted) : FocusToggle::noShortcuts();
}

void AppModel::checkFocusShortcuts() {
    // The state is reset to unknown before the check, so the toggle is not blocked while the
    // answer is pending.
    setFocusShortcutsInstalled(std::nullopt);
    call(focusShortcutsCheckHandler);
}

void AppModel::recheckAccess() {
    checkFocusShortcuts();
    call(accessRecheckHandler);
    // The revision is bumped after both checks are requested, so anything keyed on it sees a new
    // value each time.
    setAccessRevision(accessRevision_ + 1);
}

} // namespace quillmere
