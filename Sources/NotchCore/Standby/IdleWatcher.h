#pragma once

#include "NotchCore/Standby/StandbyPreferences.h"
#include "NotchCore/Support/Scheduler.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace quillmere {

class Clock;

// Decides when the standby screen is up: after the chosen time without input, and while the
// screen is locked when the settings ask for it, but not while another program keeps the display
// awake. It follows lock changes as they are announced and, where the system raises an alarm at
// the delay and again on input, idle changes too; it samples its probes on a poll (every 0.3 s
// while the screen shows; every 2 s without those alarms, while locked, or while the display is
// held past the delay). It reports through `onShow` and `onHide` and owns no window. A probe that
// is missing, or an idle time the system cannot tell, counts as "the user is active": the watcher
// then never shows the idle screen by itself. Main thread only.
class IdleWatcher {
public:
    enum class Reason { idle, locked };
    enum class IdleChange { idle, active, lost };

    // One power assertion of some process.
    struct PowerAssertion {
        qint64 pid = 0;
        QString type;
        qint64 level = 0;

        friend bool operator==(const PowerAssertion&, const PowerAssertion&) = default;
    };

    struct Probes {
        // Seconds since the user's last input; none when the system cannot tell.
        std::function<std::optional<double>()> idleSeconds;
        // Another program keeps the display awake.
        std::function<bool()> displayHeld;
        // The screen is locked, as last announced; must not block.
        std::function<bool()> screenLocked;
        // Starts handing lock changes to the handler; returns what stops it. None: the poll
        // alone finds them.
        std::function<std::function<void()>(std::function<void(bool)>)> observeLock;
        // Starts telling the handler when the idle time reaches the given seconds (`idle`), when
        // input ends that (`active`), and when it can tell no more (`lost`); returns what stops
        // it. None, or an empty answer: the poll alone finds them.
        std::function<std::function<void()>(double seconds, std::function<void(IdleChange)>)>
            observeIdle;
    };

    static constexpr double wakeThreshold = 1.0;
    static constexpr double lockResumeIdle = 5.0;
    static constexpr double lockRecheckInterval = 1.0;
    static constexpr double pollInterval = 2.0;
    static constexpr double shownPollInterval = 0.3;

    // The assertion types that keep the display awake.
    static const std::vector<QString>& displayAssertionTypes();
    // Whether some process other than `own` holds a display assertion at level 1 or more.
    static bool displayHeld(const std::vector<PowerAssertion>& assertions, qint64 own);
    // "idle" or "locked".
    static QString name(Reason reason);

    // Only stores; `start` begins watching. The preferences are obeyed as given.
    IdleWatcher(const StandbyPreferences& preferences, Scheduler& scheduler, const Clock& clock,
                Probes probes = {});
    ~IdleWatcher();
    IdleWatcher(const IdleWatcher&) = delete;
    IdleWatcher& operator=(const IdleWatcher&) = delete;

    std::function<void(Reason)> onShow;
    std::function<void()> onHide;

    const StandbyPreferences& preferences() const { return preferences_; }
    // Stores without deciding (the owner calls `evaluate`), but switching standby off while it
    // shows takes it down at once.
    void setPreferences(const StandbyPreferences& preferences);

    // Begins watching; does nothing when already started.
    void start();
    // Decides once, now.
    void evaluate();
    // Ends watching and takes the screen down.
    void stop();
    // A new lock state, as a lock notification brings it.
    void setLocked(bool locked);

    bool isShowing() const { return isShowing_; }
    std::optional<Reason> reason() const { return reason_; }
    bool isLocked() const { return isLocked_; }
    bool isRunning() const { return started_; }
    bool isAwaitingLogin() const { return awaitingLogin_; }
    // Seconds between two polls now; 0 while stopped.
    double currentInterval() const { return timer_.isActive() ? interval_ : 0; }

private:
    void show(Reason reason);
    void hide();
    void poll();
    void syncLock();
    void applyLock(bool locked);
    // Runs the poll at the interval the state needs, or not at all.
    void updateTimer();
    void observeScreenLock();
    // Keeps the idle alarm at the chosen delay while started.
    void observeIdleTime();
    void stopObservingIdle();
    double idle() const;
    bool held() const;
    bool lockedNow() const;

    StandbyPreferences preferences_;
    Scheduler& scheduler_;
    const Clock& clock_;
    Probes probes_;
    bool isShowing_ = false;
    std::optional<Reason> reason_;
    bool started_ = false;
    ScheduledTask timer_;
    double interval_ = 0;
    bool isLocked_ = false;
    double lastIdle_ = 0;
    bool awaitingLogin_ = false;
    // On the monotonic clock, so that a wall clock set back cannot stop the lock checks.
    std::optional<double> lastLockCheck_;
    std::function<void()> stopObserving_;
    std::function<void()> stopObservingIdle_;
    // The delay the idle alarm is set to.
    std::optional<double> observedDelay_;
    // The idle alarm went off and no input came since.
    bool idleRaised_ = false;
    // The alarm said it can tell no more: polling from here on.
    bool idleAlarmLost_ = false;
    // Past the delay, but another program holds the display: the poll watches the hold.
    bool waitingOnHold_ = false;
    // Cleared when the watcher goes; lock notifications hold it weakly.
    std::shared_ptr<IdleWatcher*> self_ = std::make_shared<IdleWatcher*>(this);
};

} // namespace quillmere
