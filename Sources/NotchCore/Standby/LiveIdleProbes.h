#pragma once

#include "NotchCore/Standby/IdleWatcher.h"

#include <QDBusConnection>

namespace quillmere {

class LogindLockMonitor;

// The idle watcher's probes on this machine: idle time from the X screen-saver extension, the
// display hold from the login manager's inhibitors on `system`, the lock from `lock`.
IdleWatcher::Probes idleProbes(LogindLockMonitor& lock, QDBusConnection system);
// Over the application's X connection, the system bus and the shared lock monitor; the buses are
// reached on the first question, not when the probes are made.
IdleWatcher::Probes liveIdleProbes();

} // namespace quillmere
