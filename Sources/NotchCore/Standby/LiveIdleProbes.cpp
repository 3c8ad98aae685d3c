/*
 * Binds the watcher's probes to this machine. `observeIdleTime` wraps an X SYNC alarm and
 * translates its changes into the watcher's. `idleProbes` ties the lock probes to a
 * `LogindLockMonitor` held through `QPointer`, so a deleted monitor reads as unlocked and observes
 * nothing. `liveIdleProbes` hands out probes at once but builds the bus-backed set only when a
 * lock or hold probe is first called. Idle time and idle alarms need no bus, so they are bound
 * directly.
 */
#include "NotchCore/Standby/LiveIdleProbes.h"

#include "NotchCore/Standby/LogindInhibitors.h"
#include "NotchCore/Standby/LogindLockMonitor.h"
#include "NotchCore/Standby/ScreenSaverIdleTime.h"
#include "NotchCore/Standby/XSyncIdleAlarm.h"

#include <QPointer>

#include <memory>
#include <optional>

namespace quillmere {

std::function<void()> observeIdleTime(double seconds,
                                      std::function<void(IdleWatcher::IdleChange)> handler) {
    std::unique_ptr<XSyncIdleAlarm> opened = XSyncIdleAlarm::open();
    // The empty function tells the watcher there is no alarm, so it polls instead.
    if (!opened) {
        return {};
    }
    // Stopped at once, ended later: the stop may come from within the alarm's own handler.
    const QPointer<XSyncIdleAlarm> alarm(opened.release());
    // Each alarm change maps one to one onto the watcher's `IdleChange`.
    alarm->watch(seconds, [handler = std::move(handler)](XSyncIdleAlarm::Change change) {
        switch (change) {
        case XSyncIdleAlarm::Change::idle:
            return handler(IdleWatcher::IdleChange::idle);
        case XSyncIdleAlarm::Change::active:
            return handler(IdleWatcher::IdleChange::active);
        case XSyncIdleAlarm::Change::lost:
            return handler(IdleWatcher::IdleChange::lost);
        }
    });
    // The stop runs `stop` at once but deletes the alarm only when the event loop next runs. A
    // `QPointer` already cleared by that deletion makes a later call do nothing.
    return [alarm] {
        if (alarm) {
            alarm->stop();
            alarm->deleteLater();
        }
    };
}

IdleWatcher::Probes idleProbes(LogindLockMonitor& lock, QDBusConnection system) {
    const QPointer<LogindLockMonitor> monitor(&lock);
    IdleWatcher::Probes probes;
    probes.idleSeconds = [] { return ScreenSaverIdleTime::seconds(); };
    probes.observeIdle = &observeIdleTime;
    probes.displayHeld = [system] { return LogindInhibitors::displayHeld(system); };
    // A monitor that no longer exists reads as unlocked.
    probes.screenLocked = [monitor] { return monitor && monitor->isLocked(); };
    probes.observeLock = [monitor](std::function<void(bool)> handler) -> std::function<void()> {
        if (!monitor) {
            return {};
        }
        // With the monitor as context, the handler runs on the monitor's thread and is dropped
        // when the monitor is destroyed.
        const QMetaObject::Connection connection = QObject::connect(
            monitor, &LogindLockMonitor::lockedChanged, monitor, std::move(handler));
        // Not within the launch: the bus connections and the first questions wait for the loop.
        QMetaObject::invokeMethod(
            monitor, [monitor] { monitor->start(); }, Qt::QueuedConnection);
        // Disconnects only this handler; the monitor keeps following the lock.
        return [connection] { QObject::disconnect(connection); };
    };
    return probes;
}

IdleWatcher::Probes liveIdleProbes() {
    // The probes are made with the program, before its first frame; the bus connections (each a
    // blocking handshake) wait for the watcher's first question.
    auto made = std::make_shared<std::optional<IdleWatcher::Probes>>();
    // One shared optional is captured by every probe, so the bus-backed set is built once, on the
    // first call from any of them.
    const auto live = [made]() -> const IdleWatcher::Probes& {
        if (!*made) {
            *made = idleProbes(LogindLockMonitor::shared(), QDBusConnection::systemBus());
        }
        return **made;
    };
    IdleWatcher::Probes probes;
    probes.idleSeconds = [] { return ScreenSaverIdleTime::seconds(); };
    probes.observeIdle = &observeIdleTime;
    probes.displayHeld = [live] { return live().displayHeld(); };
    probes.screenLocked = [live] { return live().screenLocked(); };
    probes.observeLock = [live](std::function<void(bool)> handler) {
        return live().observeLock(std::move(handler));
    };
    return probes;
}

} // namespace quillmere
