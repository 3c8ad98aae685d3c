#include "NotchCore/Standby/IdleWatcher.h"

namespace quillmere {

IdleWatcher::IdleWatcher(const StandbyPreferences& preferences, Scheduler& scheduler, Probes probes)
    : preferences_(preferences.clamped()), scheduler_(scheduler), probes_(std::move(probes)) {}

IdleWatcher::~IdleWatcher() {
    poll_.cancel();
}

void IdleWatcher::setPreferences(const StandbyPreferences& preferences) {
    preferences_ = preferences.clamped();
}

std::optional<IdleWatcher::Reason> IdleWatcher::wanted() const {
    if (preferences_.showsOnLock && probes_.screenLocked && probes_.screenLocked()) {
        return Reason::locked;
    }
    if (!preferences_.isEnabled || !probes_.idleSeconds) {
        return std::nullopt;
    }
    if (probes_.displayHeld && probes_.displayHeld()) {
        return std::nullopt;
    }
    const std::optional<double> idle = probes_.idleSeconds();
    if (idle && *idle >= preferences_.delay) {
        return Reason::idle;
    }
    return std::nullopt;
}

void IdleWatcher::evaluate() {
    const std::optional<Reason> next = wanted();
    if (next == shown_) {
        return;
    }
    const bool wasShown = shown_.has_value();
    shown_ = next;
    if (next) {
        if (onShow) {
            const auto show = onShow;
            show(*next);
        }
    } else if (wasShown && onHide) {
        const auto hide = onHide;
        hide();
    }
    repoll();
}

void IdleWatcher::start() {
    if (running_) {
        return;
    }
    running_ = true;
    evaluate();
    repoll();
}

void IdleWatcher::stop() {
    running_ = false;
    poll_.cancel();
    pollingEvery_ = 0;
    if (shown_) {
        shown_.reset();
        if (onHide) {
            const auto hide = onHide;
            hide();
        }
    }
}

void IdleWatcher::repoll() {
    // Nothing to ask: no reason to wake up.
    if (!running_ || (!probes_.idleSeconds && !probes_.screenLocked)) {
        return;
    }
    const double every = shown_ ? shownPollInterval : pollInterval;
    if (poll_.isActive() && every == pollingEvery_) {
        return;
    }
    poll_.cancel();
    pollingEvery_ = every;
    poll_ = scheduler_.every(every, every * 0.1, [this] { evaluate(); });
}

} // namespace quillmere
