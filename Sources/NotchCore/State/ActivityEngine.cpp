/*
 * Carries out the activity rules against NotchState. Each offer updates the remembered persistent
 * activities and may show the offer. Each shown short notice gets a dismissal task on the
 * scheduler, and each end falls back to the best remembered activity or to none. Panel mode
 * changes arrive through the state's signal and restart a waiting dictation notice's time once the
 * panel closes.
 */
#include "NotchCore/State/ActivityEngine.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/State/NotchState.h"

#include <QPointer>

#include <cmath>

namespace quillmere {

namespace {

// How often an expired notice looks again whether the panel has closed.
constexpr double openPanelRetry = 1.0;

} // namespace

ActivityEngine::ActivityEngine(NotchState& state, const Appearance& appearance,
                               Scheduler& scheduler, QObject* parent)
    : QObject(parent), state_(state), appearance_(appearance), scheduler_(scheduler) {
    connect(&state_, &NotchState::modeChanged, this, &ActivityEngine::panelModeChanged);
}

ActivityEngine::~ActivityEngine() {
    // Cancels a dismissal still scheduled; the task's closure also guards itself with a QPointer.
    cancelDismiss();
}

void ActivityEngine::present(const NotchActivity& activity) {
    const NotchActivity::Kind kind = activity.kind();
    if (activity.isPersistent()) {
        // Stored even when the offer loses below, so that a higher-priority notice ending later
        // can fall back to it.
        baseActivities_.insert_or_assign(kind, activity);
    } else {
        baseActivities_.erase(kind);
    }
    // A notice past its time, kept only while the panel is open, blocks nothing.
    if (activity_ && activity_->kind() != kind && !isOverdue_ &&
        activity.priority() < activity_->priority()) {
        return;
    }
    show(activity);
}

void ActivityEngine::endActivity(NotchActivity::Kind kind) {
    baseActivities_.erase(kind);
    if (activity_ && activity_->kind() == kind) {
        restoreBase();
    }
}

void ActivityEngine::dismissActivity() {
    baseActivities_.clear();
    clearActivity();
}

void ActivityEngine::show(const NotchActivity& activity) {
    cancelDismiss();
    isOverdue_ = false;
    // Only a short voice notice offered while the panel is expanded waits; panelModeChanged later
    // gives it its full duration.
    waitsForClose_ = activity.kind() == NotchActivity::Kind::voice && !activity.isPersistent() &&
                     state_.mode() == NotchMode::expanded;
    assign(activity);
    // Rounded to a whole number: an extra width of 30 with a factor of 1.5 gives 45.
    state_.setActivityWidth(
        std::round(activity.extraWidth() * widthFactor(appearance_.closedStyle())));
    state_.setOverlayHeight(activity.expandedHeight(appearance_));
    if (!activity.isPersistent()) {
        // Persistent activities get no timer and stay until they are ended or replaced.
        scheduleDismiss(activity.duration());
    }
}

void ActivityEngine::restoreBase() {
    cancelDismiss();
    const NotchActivity* best = nullptr;
    for (const auto& [kind, remembered] : baseActivities_) {
        // The comparison is strictly greater, so among equal priorities the first in the map's
        // kind order wins.
        if (!best || remembered.priority() > best->priority()) {
            best = &remembered;
        }
    }
    if (!best) {
        clearActivity();
        return;
    }
    // A copy: showing may run handlers that change the remembered entries.
    const NotchActivity chosen = *best;
    show(chosen);
}

void ActivityEngine::clearActivity() {
    cancelDismiss();
    isOverdue_ = false;
    waitsForClose_ = false;
    assign(std::nullopt);
    state_.setActivityWidth(0);
    state_.setOverlayHeight(std::nullopt);
}

void ActivityEngine::scheduleDismiss(double seconds) {
    const QPointer<ActivityEngine> self(this);
    // The closure holds only a QPointer, so a task that outlives the engine does nothing.
    dismissWork_ = scheduler_.after(seconds, [self] {
        if (!self) {
            return;
        }
        // While the panel is open the notice stays and is marked overdue, and the check repeats
        // every openPanelRetry seconds until the panel closes.
        if (self->state_.mode() == NotchMode::expanded) {
            self->isOverdue_ = true;
            self->scheduleDismiss(openPanelRetry);
        } else {
            self->restoreBase();
        }
    });
}

void ActivityEngine::cancelDismiss() {
    dismissWork_.cancel();
    dismissWork_ = {};
}

void ActivityEngine::panelModeChanged() {
    // Acts only when a waiting notice is shown and the panel has just left expanded.
    if (!waitsForClose_ || state_.mode() == NotchMode::expanded || !activity_) {
        return;
    }
    // Its time starts now, whether or not the open panel outlasted it.
    waitsForClose_ = false;
    isOverdue_ = false;
    cancelDismiss();
    scheduleDismiss(activity_->duration());
}

void ActivityEngine::assign(const std::optional<NotchActivity>& activity) {
    // Compared before assigning, so activityChanged fires only on a real change while the handler
    // hears every assignment.
    const bool changed = activity != activity_;
    activity_ = activity;
    if (changed) {
        emit activityChanged();
    }
    if (activityHandler_) {
        // Called through a copy, so a handler that sets a new handler does not destroy the one
        // that is running.
        const ActivityHandler handler = activityHandler_;
        handler(activity_);
    }
}

} // namespace quillmere
