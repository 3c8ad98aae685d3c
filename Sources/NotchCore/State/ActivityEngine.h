#pragma once

#include "NotchCore/State/NotchActivity.h"
#include "NotchCore/Support/Scheduler.h"

#include <QObject>

#include <functional>
#include <map>
#include <optional>

namespace quillmere {

class Appearance;
class NotchState;

// Decides which live activity the collapsed notch shows, for how long, and what comes back when
// a short notice ends.
//
// Every persistent activity offered is remembered as the one of its kind (a short notice forgets
// its kind's). An offered activity replaces the shown one when it is of the same kind or at least
// as important. A short notice is dismissed after its duration, but never while the panel is
// open: then the check repeats every second, and the notice, past its time, gives way to any
// activity offered. Its end brings back the most important remembered activity. A dictation's
// notice offered while the panel is open has its whole time again once the panel closes: it is
// the hot key's only answer, and the open panel hid it.
//
// The shown activity widens the notch (its extra width by the closed style) and, for a device,
// sets the open panel's overlay height. Main thread only.
class ActivityEngine final : public QObject {
    Q_OBJECT

public:
    // Told the shown activity at every assignment, also when it did not change.
    using ActivityHandler = std::function<void(const std::optional<NotchActivity>&)>;

    // `state`, `appearance` and `scheduler` must outlive the engine.
    ActivityEngine(NotchState& state, const Appearance& appearance, Scheduler& scheduler,
                   QObject* parent = nullptr);
    ~ActivityEngine() override;

    const std::optional<NotchActivity>& activity() const { return activity_; }
    const std::map<NotchActivity::Kind, NotchActivity>& baseActivities() const {
        return baseActivities_;
    }
    bool hasPendingDismissal() const { return dismissWork_.isActive(); }

    const ActivityHandler& activityHandler() const { return activityHandler_; }
    void setActivityHandler(ActivityHandler handler) { activityHandler_ = std::move(handler); }

    // Offers an activity: remembers or forgets its kind's entry, then shows it unless a more
    // important activity of another kind is shown.
    void present(const NotchActivity& activity);
    // Forgets the kind's entry; when that kind is shown, the best remembered activity returns.
    void endActivity(NotchActivity::Kind kind);
    // Forgets everything and shows nothing.
    void dismissActivity();

signals:
    void activityChanged();

private:
    void show(const NotchActivity& activity);
    void restoreBase();
    void clearActivity();
    void scheduleDismiss(double seconds);
    void cancelDismiss();
    void assign(const std::optional<NotchActivity>& activity);
    void panelModeChanged();

    NotchState& state_;
    const Appearance& appearance_;
    Scheduler& scheduler_;
    std::optional<NotchActivity> activity_;
    std::map<NotchActivity::Kind, NotchActivity> baseActivities_;
    ScheduledTask dismissWork_;
    // The shown notice's time is up; only the open panel keeps it.
    bool isOverdue_ = false;
    // The shown notice is a dictation's, offered while the panel was open and not seen since.
    bool waitsForClose_ = false;
    ActivityHandler activityHandler_;
};

} // namespace quillmere
