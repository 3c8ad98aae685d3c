#pragma once

#include "NotchCore/Standby/IdleWatcher.h"

#include <QDBusConnection>

namespace quillmere {

class LogindLockMonitor;

// The idle watcher's probes on this machine: idle time from the X screen-saver extension and
// its alarms from the X SYNC extension, the display hold from the login manager's inhibitors on
// `system`, the lock and the requests to lock from `lock`.
IdleWatcher::Probes idleProbes(LogindLockMonitor& lock, QDBusConnection system);
// The X SYNC alarms on the display the environment names; none without the extension.
std::function<void()> observeIdleTime(double seconds,
                                      std::function<void(IdleWatcher::IdleChange)> handler);
// Over the application's X connection, the system bus and the shared lock monitor; the buses are
// reached on the first question, not when the probes are made.
IdleWatcher::Probes liveIdleProbes();

} // namespace quillmere
