#pragma once

#include "NotchCore/Setup/SetupItem.h"

#include <QList>
#include <QString>

#include <optional>

namespace quillmere {

// Turns the facts the welcome window gathered into the eight checklist items. Pure: no state,
// no probing.
class SetupChecklist {
public:
    struct Input {
        bool notificationsEnabled = false;
        bool notificationsRunning = false;
        bool notificationsLimited = false;
        bool notificationsNeedAccess = false;
        bool notificationsAccessWasGranted = false;
        // What the notifications page says while the mirror cannot run (the recorder program
        // missing, say), or while notifications wait to be written; none otherwise.
        std::optional<QString> notificationsUnavailable;
        std::optional<QString> notificationsWaiting;
        bool onlyInNotch = false;
        bool controlEnabled = false;
        std::optional<bool> focusInstalled; // unknown while being checked
        bool calendarEnabled = false;
        std::optional<bool> calendarGranted; // undecided while the system asks
        bool plannerEnabled = false;
        std::optional<bool> remindersGranted;
        bool voiceEnabled = false;
        std::optional<bool> microphoneGranted; // the system has not asked yet
        bool accessibilityTrusted = false;
        std::optional<QString> hotKey; // display text of the panel key
        bool hotKeyConflict = false;
        bool launchAtLogin = false;
        bool launchNeedsApproval = false;

        friend bool operator==(const Input&, const Input&) = default;
    };

    // One item per step, in step order.
    static QList<SetupItem> items(const Input& input);
    // How many items need the user's action.
    static int pending(const Input& input);
    static bool isComplete(const Input& input) { return pending(input) == 0; }
};

} // namespace quillmere
