#pragma once

#include "NotchCore/Standby/StandbyPreferences.h"
#include "NotchCore/Support/Scheduler.h"

#include <functional>
#include <optional>

namespace quillmere {

// Decides when the standby screen covers the displays: after the chosen time without input, or
// while the screen is locked when the settings ask for it, never while another program keeps the
// display awake. It only asks its probes; a probe that is missing counts as "no answer", and
// without any probe it never shows the screen by itself and never polls. Main thread only.
class IdleWatcher {
public:
    enum class Reason { idle, locked };

    struct Probes {
        // Seconds since the user's last input; none when unknown.
        std::function<std::optional<double>()> idleSeconds;
        // Another program holds display sleep off.
        std::function<bool()> displayHeld;
        std::function<bool()> screenLocked;
    };

    static constexpr double pollInterval = 2.0;
    static constexpr double shownPollInterval = 0.3;

    IdleWatcher(const StandbyPreferences& preferences, Scheduler& scheduler, Probes probes = {});
    ~IdleWatcher();
    IdleWatcher(const IdleWatcher&) = delete;
    IdleWatcher& operator=(const IdleWatcher&) = delete;

    std::function<void(Reason)> onShow;
    std::function<void()> onHide;

    const StandbyPreferences& preferences() const { return preferences_; }
    // Takes effect at once: switching standby off while it shows hides it.
    void setPreferences(const StandbyPreferences& preferences);

    // Decides now.
    void evaluate();
    void start();
    // Polling off; hides a screen it showed.
    void stop();

    bool isShown() const { return shown_.has_value(); }
    bool isRunning() const { return running_; }

private:
    std::optional<Reason> wanted() const;
    void repoll();

    StandbyPreferences preferences_;
    Scheduler& scheduler_;
    Probes probes_;
    ScheduledTask poll_;
    double pollingEvery_ = 0;
    std::optional<Reason> shown_;
    bool running_ = false;
};

} // namespace quillmere
