#pragma once

#include "NotchCore/Standby/IdleWatcher.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <vector>

namespace quillmere {

// Who keeps the display awake, from the login manager's list of inhibitors: an inhibitor whose
// what-list holds "idle" is a "PreventUserIdleDisplaySleep" assertion, at level 1 when it blocks
// and 0 when it only delays. Every other inhibitor keeps its what-list as its type.
class LogindInhibitors {
public:
    // Short: the watcher asks on the main thread, and no answer is no hold.
    static constexpr int callTimeout = 250;

    // The assertions of a ListInhibitors reply; empty for an error or a reply of another shape.
    static std::vector<IdleWatcher::PowerAssertion> assertions(const QDBusMessage& reply);
    // Asks the login manager on `bus`.
    static std::vector<IdleWatcher::PowerAssertion> assertions(const QDBusConnection& bus);
    // Another process than this one holds the display awake.
    static bool displayHeld(const QDBusConnection& bus);
};

} // namespace quillmere
