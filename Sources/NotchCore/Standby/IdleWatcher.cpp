/*
 * Decides when the standby screen shows. `evaluate` reads the probes and the lock state and ends
 * in `show` or `hide`, which call `onShow` and `onHide` only when something changes. A repeating
 * scheduler task calls `poll`, which rechecks the lock at most once per `lockRecheckInterval` and
 * then evaluates. `updateTimer` picks the poll's interval again after each change of state. Lock
 * and idle observers reach `setLocked` and `evaluate` through a weak pointer to `self_`; the
 * destructor empties that pointer so late callbacks do nothing. Observers and polls act only
 * between `start` and `stop`.
 */
#include "NotchCore/Standby/IdleWatcher.h"

#include "NotchCore/Support/Clock.h"

#include <QScopeGuard>

#include <algorithm>
#include <cmath>

namespace quillmere {

// Built once, on first call; a function-local static is initialised safely even when first reached
// from two threads.
const std::vector<QString>& IdleWatcher::displayAssertionTypes() {
    static const std::vector<QString> types{QStringLiteral("PreventUserIdleDisplaySleep"),
                                            QStringLiteral("NoDisplaySleepAssertion")};
    return types;
}

// The caller's own pid is skipped, and level 0 never counts. Example: {pid 42,
// "PreventUserIdleDisplaySleep", level 1} with own 7 is a hold; with own 42, or at level 0, it is
// not.
bool IdleWatcher::displayHeld(const std::vector<PowerAssertion>& assertions, qint64 own) {
    const auto& types = displayAssertionTypes();
    return std::any_of(assertions.begin(), assertions.end(), [&](const PowerAssertion& one) {
        return one.pid != own && one.level >= 1 &&
               std::find(types.begin(), types.end(), one.type) != types.end();
    });
}

QString IdleWatcher::name(Reason reason) {
    return reason == Reason::idle ? QStringLiteral("idle") : QStringLiteral("locked");
}

IdleWatcher::IdleWatcher(const StandbyPreferences& preferences, Scheduler& scheduler,
                         const Clock& clock, Probes probes)
    : preferences_(preferences), scheduler_(scheduler), clock_(clock), probes_(std::move(probes)) {}

// The shared pointer is emptied first, so a callback that runs while the stop functions below run
// finds null and returns.
IdleWatcher::~IdleWatcher() {
    *self_ = nullptr;
    timer_.cancel();
    if (stopObserving_) {
        stopObserving_();
    }
    stopObservingIdle();
}

// A new delay takes effect at the next `evaluate`, which re-arms the idle alarm when the delay
// differs from `observedDelay_`.
void IdleWatcher::setPreferences(const StandbyPreferences& preferences) {
    preferences_ = preferences;
    if (!preferences_.isEnabled && isShowing_) {
        hide();
    }
}

// Example: the probe says 3 s, but the alarm went off at a 300 s delay and no input came since, so
// the answer is 300. A negative answer counts as 0.
double IdleWatcher::idle() const {
    const std::optional<double> seconds =
        probes_.idleSeconds ? probes_.idleSeconds() : std::optional<double>();
    // No answer, or nonsense, is an active user.
    const double measured = seconds && std::isfinite(*seconds) ? std::max(0.0, *seconds) : 0;
    // The alarm went off at the delay and no input came since.
    return idleRaised_ && observedDelay_ ? std::max(measured, *observedDelay_) : measured;
}

bool IdleWatcher::held() const {
    return probes_.displayHeld && probes_.displayHeld();
}

bool IdleWatcher::lockedNow() const {
    return probes_.screenLocked && probes_.screenLocked();
}

// `lastIdle_` starts from the current idle time only when locked, so a later fall (input at the
// login window) can be seen. The observers are set up before `updateTimer`, because it polls
// slowly only when both stop functions exist.
void IdleWatcher::start() {
    if (started_) {
        return;
    }
    started_ = true;
    isLocked_ = lockedNow();
    lastIdle_ = isLocked_ ? idle() : 0;
    awaitingLogin_ = false;
    lastLockCheck_.reset();
    idleAlarmLost_ = false;
    waitingOnHold_ = false;
    observeScreenLock();
    observeIdleTime();
    updateTimer();
    evaluate();
}

// The stop function is taken out of the member before it runs, so a call back into the watcher
// during `stopping` cannot run it a second time.
void IdleWatcher::stop() {
    started_ = false;
    timer_.cancel();
    timer_ = {};
    if (stopObserving_) {
        const auto stopping = std::exchange(stopObserving_, nullptr);
        stopping();
    }
    stopObservingIdle();
    waitingOnHold_ = false;
    hide();
}

void IdleWatcher::evaluate() {
    // Every way out of here settles the poll for the state it leaves.
    const auto settle = qScopeGuard([this] { updateTimer(); });
    if (started_ && observedDelay_ && *observedDelay_ != preferences_.delay) {
        observeIdleTime();
    }
    // Set again below only when the display is still held past the delay.
    waitingOnHold_ = false;
    if (!preferences_.isEnabled) {
        hide();
        return;
    }
    if (isLocked_) {
        if (!preferences_.showsOnLock) {
            hide();
            return;
        }
        const double now = idle();
        // The idle time fell: someone is typing at the login window.
        if (now + 0.001 < lastIdle_) {
            awaitingLogin_ = true;
        }
        lastIdle_ = now;
        if (now < lockResumeIdle && awaitingLogin_) {
            hide();
            return;
        }
        awaitingLogin_ = false;
        show(Reason::locked);
        return;
    }
    // A locked screen left over from before the unlock goes down; the idle branch below may raise
    // the idle screen at once.
    if (reason_ == Reason::locked) {
        hide();
    }
    const double now = idle();
    // Between `wakeThreshold` and the delay nothing changes. Example: with a 60 s delay and 30 s
    // idle, a screen that is up stays up; at 0.5 s it goes down.
    if (preferences_.delay <= now) {
        // Only past the delay: the display check asks another service.
        if (held()) {
            // Keeps the poll running at `pollInterval`, so the end of the hold is noticed even
            // when idle alarms are in place.
            waitingOnHold_ = true;
            hide();
        } else {
            show(Reason::idle);
        }
    } else if (now < wakeThreshold) {
        hide();
    }
}

// A repeated announcement of the same state changes nothing, not even the login-window baseline.
void IdleWatcher::setLocked(bool locked) {
    if (locked == isLocked_) {
        return;
    }
    applyLock(locked);
}

void IdleWatcher::applyLock(bool locked) {
    isLocked_ = locked;
    lastIdle_ = locked ? idle() : 0;
    awaitingLogin_ = false;
    evaluate();
}

// The first show starts the fast poll. A change of reason while showing calls `onShow` again, and
// the same reason does nothing. The handler is copied, so it may replace `onShow` during the call.
void IdleWatcher::show(Reason reason) {
    if (!isShowing_) {
        isShowing_ = true;
        reason_ = reason;
        updateTimer();
    } else if (reason_ == reason) {
        return;
    } else {
        reason_ = reason;
    }
    if (onShow) {
        const auto showing = onShow;
        showing(reason);
    }
}

// As in `show`, the copy lets `onHide` replace itself while it runs.
void IdleWatcher::hide() {
    if (!isShowing_) {
        return;
    }
    isShowing_ = false;
    reason_.reset();
    updateTimer();
    if (onHide) {
        const auto hiding = onHide;
        hiding();
    }
}

void IdleWatcher::poll() {
    syncLock();
    evaluate();
}

// The first call after `start` always asks, because `start` resets `lastLockCheck_`.
void IdleWatcher::syncLock() {
    const double now = clock_.monotonic();
    if (lastLockCheck_ && now - *lastLockCheck_ < lockRecheckInterval) {
        return;
    }
    lastLockCheck_ = now;
    const bool locked = lockedNow();
    if (locked != isLocked_) {
        applyLock(locked);
    }
}

// Example: started, not showing, both observers present, unlocked and no hold gives 0, so the
// timer is cancelled and the alarms alone wake the watcher. Showing gives 0.3 s, and locked gives
// 2 s.
void IdleWatcher::updateTimer() {
    double wanted = 0;
    // Nothing to ask: no reason to wake up.
    if (started_ && (probes_.idleSeconds || probes_.screenLocked)) {
        const bool announced = stopObservingIdle_ && stopObserving_;
        if (isShowing_) {
            wanted = shownPollInterval;
        } else if (!announced || isLocked_ || waitingOnHold_) {
            wanted = pollInterval;
        }
    }
    // An unchanged interval keeps the running task, so repeated calls do not push the next poll
    // further away.
    if (wanted == (timer_.isActive() ? interval_ : 0)) {
        return;
    }
    timer_.cancel();
    timer_ = {};
    if (wanted == 0) {
        return;
    }
    interval_ = wanted;
    const std::weak_ptr<IdleWatcher*> weak = self_;
    // The task holds the watcher only weakly, so a poll that is already scheduled does nothing
    // once the watcher is gone.
    timer_ = scheduler_.every(interval_, interval_ / 3, [weak] {
        if (const auto self = weak.lock(); self && *self) {
            (*self)->poll();
        }
    });
}

void IdleWatcher::observeIdleTime() {
    // This clears `observedDelay_` and `idleRaised_` first, so a stale alarm cannot lift `idle`.
    stopObservingIdle();
    // After `lost`, the alarm is never armed again until `start` clears the flag, and the poll
    // takes over.
    if (!probes_.observeIdle || idleAlarmLost_) {
        return;
    }
    const std::weak_ptr<IdleWatcher*> weak = self_;
    stopObservingIdle_ = probes_.observeIdle(preferences_.delay, [weak](IdleChange change) {
        const auto self = weak.lock();
        if (!self || !*self || !(*self)->started_) {
            return;
        }
        IdleWatcher& watcher = **self;
        // Both `active` and `lost` clear the flag.
        watcher.idleRaised_ = change == IdleChange::idle;
        if (change == IdleChange::lost) {
            watcher.idleAlarmLost_ = true;
            watcher.stopObservingIdle();
            // Only the interval is recomputed here; no decision is made until the next poll.
            watcher.updateTimer();
            return;
        }
        watcher.evaluate();
    });
    // An empty stop function leaves `observedDelay_` unset. `updateTimer` then counts the alarms
    // as absent.
    if (stopObservingIdle_) {
        observedDelay_ = preferences_.delay;
    }
}

void IdleWatcher::stopObservingIdle() {
    observedDelay_.reset();
    idleRaised_ = false;
    if (stopObservingIdle_) {
        const auto stopping = std::exchange(stopObservingIdle_, nullptr);
        stopping();
    }
}

// The previous observer, if any, is stopped before a new one is asked for, so two never run at
// once.
void IdleWatcher::observeScreenLock() {
    if (stopObserving_) {
        stopObserving_();
    }
    stopObserving_ = nullptr;
    if (!probes_.observeLock) {
        return;
    }
    const std::weak_ptr<IdleWatcher*> weak = self_;
    stopObserving_ = probes_.observeLock([weak](bool locked) {
        if (const auto self = weak.lock(); self && *self && (*self)->started_) {
            (*self)->setLocked(locked);
        }
    });
}

} // namespace quillmere
