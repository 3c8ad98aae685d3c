/*
 * Runs the model's clock-driven step on one repeating scheduler task whose period follows the
 * panel mode and shown activity. reschedule replaces the task only when that period changes. Each
 * firing advances the model with the clock's time, then runs onTick.
 */
#include "Quillmere/TickTimer.h"

#include "NotchCore/State/AppModel.h"
#include "NotchCore/State/NotchState.h"
#include "NotchCore/Support/Clock.h"

#include <memory>

namespace quillmere {

TickTimer::TickTimer(AppModel& model, Clock& clock, Scheduler& scheduler)
    : model_(model), clock_(clock), scheduler_(scheduler) {}

TickTimer::~TickTimer() {
    task_.cancel();
}

double TickTimer::interval(const AppModel& model) {
    // An expanded panel wins over activity: it gets 0.5 s even with an activity shown. A closed
    // notch gets 1 s with an activity and 30 s without.
    if (model.state().mode() == NotchMode::expanded) {
        return Tick::visible;
    }
    return model.activity() ? Tick::withActivity : Tick::idle;
}

void TickTimer::reschedule() {
    const double wanted = interval(model_);
    if (task_.isActive() && interval_ == wanted) {
        return;
    }
    task_.cancel();
    interval_ = wanted;
    // The tolerance is a fifth of the period: 0.5 s open gives 0.1 s of slack, and 30 s idle gives
    // 6 s. The task captures this, so it must be cancelled before the object goes, as the
    // destructor does.
    task_ = scheduler_.every(wanted, wanted * toleranceShare, [this] { fire(); });
}

void TickTimer::stop() {
    task_.cancel();
}

void TickTimer::fire() {
    model_.advanceTick(clock_.now());
    if (onTick) {
        // A copy, so a handler that replaces itself is not destroyed while it runs.
        const auto handler = onTick;
        handler();
    }
}

} // namespace quillmere
