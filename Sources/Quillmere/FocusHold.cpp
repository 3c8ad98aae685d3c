/*
 * Links the focus control with the model and keeps the notch-only hold. install sets the control's
 * change and failure reports and the model's focus, preferences and access handlers, then runs the
 * first check. apply, called as settings or the mirror's state change, takes the hold while
 * notifications go only to the notch and the mirror runs, and gives back only a hold it took.
 */
#include "Quillmere/FocusHold.h"

#include "NotchCore/State/AppModel.h"
#include "NotchCore/Support/Log.h"
#include "NotchCore/System/FocusControl.h"

namespace quillmere {

FocusHold::FocusHold(FocusControl& control, AppModel& model) : control_(control), model_(&model) {}

// The control outlives the hold, so its callbacks are cleared to stop them running after the hold
// is gone.
FocusHold::~FocusHold() {
    control_.onChange = nullptr;
    control_.onFailure = nullptr;
}

void FocusHold::install(std::function<void()> recheckAccess) {
    QPointer<AppModel> model = model_;
    // Every handler that calls the control first locks this weak flag, which expires with the
    // hold, so late calls from the model do nothing.
    std::weak_ptr<bool> alive = alive_;
    FocusControl* control = &control_;

    control_.onChange = [model](std::optional<bool> installed) {
        if (model) {
            model->setFocusShortcutsInstalled(installed);
        }
    };
    control_.onFailure = [alive, control](bool switchingOn) {
        qCCritical(Log::app()).noquote()
            << QStringLiteral("Фокус не переключился: ") +
                   (switchingOn ? QStringLiteral("включение") : QStringLiteral("выключение"));
        if (alive.lock()) {
            control->check();
        }
    };
    control_.check();

    if (!model_) {
        return;
    }
    model_->focusShortcutsCheckHandler = [alive, control] {
        if (alive.lock()) {
            control->check();
        }
    };
    model_->focusToggleHandler = [alive, control](bool on) {
        if (!alive.lock()) {
            return false;
        }
        return on ? control->enable() : control->disable(true);
    };
    model_->notificationPreferencesHandler = [this, alive,
                                              control](const NotificationPreferences& prefs) {
        if (alive.lock()) {
            control->setNames(prefs.focusShortcuts);
            apply();
        }
    };
    model_->accessRecheckHandler = std::move(recheckAccess);
}

void FocusHold::apply() {
    if (!model_) {
        return;
    }
    // Wanted only when the only-in-notch preference is on and the notification service reports
    // running.
    const bool wanted =
        model_->notificationPreferences().onlyInNotch &&
        model_->notificationState().kind() == NotificationService::State::Kind::running;
    if (wanted) {
        heldForNotch_ = true;
        if (control_.isHolding()) {
            return;
        }
        if (control_.enable()) {
            qCInfo(Log::app()) << "Режим «только в вырезе»: включаем фокус";
        }
        return;
    }
    // When releaseStaleHold returns true the hold counts as given back, and no disable follows.
    if (control_.releaseStaleHold()) {
        heldForNotch_ = false;
        return;
    }
    // The flag is cleared before disable, so a disable that fails is not tried again on the next
    // apply.
    if (heldForNotch_) {
        heldForNotch_ = false;
        if (control_.disable(false)) {
            qCInfo(Log::app()) << "Уведомления в вырез не идут: снимаем фокус";
        }
    }
}

} // namespace quillmere
