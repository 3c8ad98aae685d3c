/*
 * Covers every display with standby windows and takes them down again. `show` builds one
 * StandbyScreen window per screen, fades them in, starts the desktop input monitor and, for
 * idleness, raises the shield above them. Monitor input, shield input and shield losses all lead
 * through `end`, which runs `hide` and then `onDismiss`. `hide` lowers the shield once its keys
 * are free, stops the monitor and screen observer, and fades the windows out, or closes them at
 * once without a compositor. Callbacks hold a QPointer to the controller, so none runs after it is
 * gone.
 */
#include "NotchUI/Standby/StandbyWindowController.h"

#include "NotchCore/Geometry/QtScreenProvider.h"
#include "NotchCore/Geometry/ScreenProvider.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/QtScheduler.h"
#include "NotchCore/Support/SystemClock.h"
#include "NotchUI/Standby/StandbyScreen.h"
#include "NotchUI/X11/X11InputShield.h"
#include "NotchUI/X11/X11WindowShape.h"
#include "NotchUI/X11/XInputRawMonitor.h"

#include <QScreen>
#include <QVariantAnimation>
#include <QWidget>

#include <algorithm>

namespace quillmere {

// Each member is a shared process-wide instance, so the Environment returned keeps the rule that
// its members outlive the controller.
StandbyWindowController::Environment StandbyWindowController::Environment::live() {
    return {QtScheduler::shared(),
            SystemClock::shared(),
            QtScreenProvider::shared(),
            XInputRawMonitor::shared(),
            &X11WindowShape::compositorRunning,
            &X11InputShield::shared()};
}

QString StandbyWindowController::noShield() {
    return QStringLiteral("Экран ожидания не показан: его щит не соединился с X-сервером");
}

// `shield_` is a reference, so a null shield in the environment is replaced here by the X server's
// shared one, and it can never be rebound later.
StandbyWindowController::StandbyWindowController(AppModel& model, Environment environment,
                                                 QObject* parent)
    : QObject(parent), model_(&model), env_(environment),
      shield_(environment.shield ? *environment.shield : X11InputShield::shared()) {}

StandbyWindowController::StandbyWindowController(AppModel& model, QObject* parent)
    : StandbyWindowController(model, Environment::live(), parent) {}

// The shield is lowered at once rather than when free, since no handler remains to follow its
// release. Windows already closed were deleted through WA_DeleteOnClose and their QPointer reads
// null, and deleting null does nothing.
StandbyWindowController::~StandbyWindowController() {
    if (raisedShield_) {
        shield_.lower();
    }
    stopMonitors();
    forgetScreens();
    for (const auto& list : {windows_, fading_}) {
        for (const auto& window : list) {
            delete window.data();
        }
    }
}

// `fading_` is pruned only at the next hide, so it may still hold pointers to closed windows; only
// the live ones count.
int StandbyWindowController::fadingCount() const {
    return int(std::count_if(fading_.begin(), fading_.end(),
                             [](const QPointer<QWidget>& window) { return !window.isNull(); }));
}

void StandbyWindowController::show(IdleWatcher::Reason reason) {
    if (isVisible_ || !model_) {
        return;
    }
    // Without its shield every key would reach the window the screen hides: no screen at all,
    // for as long as the shield has no connection.
    if (reason == IdleWatcher::Reason::idle && !shield_.canRise()) {
        qCInfo(Log::window()).noquote() << noShield();
        // The handler is copied before the call, so it stays alive even if the owner replaces
        // `onDismiss` from inside it.
        if (onDismiss) {
            const auto dismissed = onDismiss;
            dismissed();
        }
        return;
    }
    // This is set before anything can fail: a failed shield below calls `end`, and `hide` tears
    // down only while `isVisible_` is true.
    isVisible_ = true;
    currentReason_ = reason;
    build(reason);
    for (const auto& window : windows_) {
        // With opacity 0 before `show`, the fade starts from nothing wherever a compositor draws
        // opacity.
        window->setWindowOpacity(0);
        window->show();
        window->raise();
        if (reason == IdleWatcher::Reason::locked) {
            // No input at all: clicks and keys stay with the locker below.
            X11WindowShape::setInputRegion(window, QRegion());
        }
    }
    fade(windows_, 0, 1, fadeInDuration);
    // Monitor input dismisses the screen, whatever its reason.
    startMonitors();
    // Locked later under it, the shield stays: the locker takes the keyboard and pointer all the
    // same, and the first key after it is the screen's again.
    if (reason == IdleWatcher::Reason::idle && !raiseShield()) {
        end();
        return;
    }
    qCInfo(Log::window()).noquote()
        << QStringLiteral("Экран ожидания показан: окон %1").arg(windows_.size());
}

// `raisedShield_` is set before the call and cleared only when no connection could be made.
// `notOwn` still counts as up, so the screen stays even though the keys may not be its own yet.
bool StandbyWindowController::raiseShield() {
    const QPointer<StandbyWindowController> self(this);
    raisedShield_ = true;
    // Both handlers hold a QPointer, so a shield that calls them after the controller is destroyed
    // reaches nothing.
    const auto input = [self] {
        if (self) {
            self->dismiss();
        }
    };
    const auto lost = [self](InputShield::Loss loss) {
        if (self) {
            self->yield(loss);
        }
    };
    switch (shield_.raise(input, lost)) {
    case InputShield::Rise::own:
        return true;
    case InputShield::Rise::notOwn:
        qCInfo(Log::window()).noquote() << QStringLiteral("Экран ожидания не получил клавиатуру");
        return true;
    case InputShield::Rise::noConnection:
        // Without its shield every key would reach the window the screen hides.
        raisedShield_ = false;
        qCInfo(Log::window()).noquote() << noShield();
        return false;
    }
    return true;
}

// Expects `windows_` to hold no live windows, because the list is replaced wholesale here and
// every caller empties it first. Locked screens get no hint, and they ignore input both as X
// windows and as widgets.
void StandbyWindowController::build(IdleWatcher::Reason reason) {
    const bool locked = reason == IdleWatcher::Reason::locked;
    const std::optional<QString> hint =
        locked ? std::nullopt : std::optional<QString>(StandbyScreen::defaultHint());
    QList<QPointer<QWidget>> built;
    const QList<ScreenInfo> screens = env_.screens.screens();
    // The index `i`, not the ScreenInfo, finds the matching QScreen, so both lists must keep the
    // same order.
    for (qsizetype i = 0; i < screens.size(); ++i) {
        const ScreenInfo& screen = screens[i];
        auto* window = new StandbyScreen(*model_, hint, env_.clock, env_.scheduler);
        // Outside the window manager's care: above everything, on every workspace, never focused.
        Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus |
                                Qt::NoDropShadowWindowHint;
        if (locked) {
            flags |= Qt::WindowTransparentForInput;
            window->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        window->setWindowFlags(flags);
        window->setAttribute(Qt::WA_ShowWithoutActivating);
        window->setAttribute(Qt::WA_X11DoNotAcceptFocus);
        // Closing a window deletes it; this is how `hide`, `rebuild` and the fade-out free their
        // windows.
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setFocusPolicy(Qt::NoFocus);
        window->setWindowTitle(QStringLiteral("Quillmere"));
        // Each classic X screen is a desktop of its own, at its own origin: the window goes on
        // its screen before its geometry is read there.
        if (QScreen* own = QtScreenProvider::qtScreen(screens, i)) {
            window->setScreen(own);
        }
        window->setGeometry(screen.geometry.toAlignedRect());
        built.append(window);
    }
    windows_ = built;
    observeScreens();
}

void StandbyWindowController::observeScreens() {
    // Dropping the previous connection first keeps a rebuild from stacking one more observer.
    forgetScreens();
    const QPointer<StandbyWindowController> self(this);
    screenObserver_ = connect(&env_.screens, &ScreenProvider::screensChanged, this, [self] {
        if (self) {
            self->fitScreens();
        }
    });
}

void StandbyWindowController::forgetScreens() {
    if (screenObserver_) {
        disconnect(screenObserver_);
    }
    screenObserver_ = {};
}

void StandbyWindowController::startMonitors() {
    const QPointer<StandbyWindowController> self(this);
    // The monitor's result is kept, so when no monitor was given, `stopMonitors` later skips
    // `stop`.
    globalMonitor_ = env_.input.start([self] {
        if (self) {
            self->dismiss();
        }
    });
}

void StandbyWindowController::stopMonitors() {
    if (globalMonitor_) {
        env_.input.stop();
        globalMonitor_ = false;
    }
}

void StandbyWindowController::dismiss() {
    // Late calls after the screen has gone are ignored, so the owner is not told twice.
    if (!isVisible_) {
        return;
    }
    qCInfo(Log::window()).noquote() << QStringLiteral("Экран ожидания снят вводом");
    end();
}

void StandbyWindowController::yield(InputShield::Loss loss) {
    if (!isVisible_) {
        return;
    }
    // Whatever has the keys is seen, rather than typed into under the clock.
    switch (loss) {
    case InputShield::Loss::fight:
        qCInfo(Log::window()).noquote()
            << QStringLiteral("Экран ожидания снят: другая программа не отдаёт ему ввод");
        break;
    case InputShield::Loss::connection:
        // With its connection gone, the shield must not be lowered by `hide`. After a fight it is
        // still raised, and `hide` lowers it once its keys are free.
        raisedShield_ = false;
        qCInfo(Log::window()).noquote()
            << QStringLiteral("Экран ожидания снят: его щит потерял соединение с X-сервером");
        break;
    }
    end();
}

void StandbyWindowController::end() {
    // `hide` runs first, so the windows are already going when the owner hears of it, as
    // `onDismiss` promises.
    hide();
    if (onDismiss) {
        const auto dismissed = onDismiss;
        dismissed();
    }
}

void StandbyWindowController::hide() {
    if (!isVisible_) {
        return;
    }
    isVisible_ = false;
    qCInfo(Log::window()).noquote() << QStringLiteral("Экран ожидания скрыт");
    // However it ended (input, the idle watcher, the owner), the keys and buttons that ended it
    // are still the screen's until they are released.
    if (std::exchange(raisedShield_, false)) {
        shield_.lowerWhenFree();
    }
    stopMonitors();
    forgetScreens();
    const QList<QPointer<QWidget>> taken = std::exchange(windows_, {});
    const bool composited =
        env_.composited ? env_.composited() : X11WindowShape::compositorRunning();
    if (!composited) {
        // Opacity shows nowhere: a fade would only keep the black windows up for its length.
        for (const auto& window : taken) {
            if (window) {
                window->close();
            }
        }
        return;
    }
    // Entries for windows closed since the last hide are dropped before the new ones join, so
    // `fading_` does not grow across many hides.
    fading_.removeAll(nullptr);
    fading_ += taken;
    fade(taken, 1, 0, fadeOutDuration);
    // The closing captures QPointers, so windows deleted meanwhile (by the destructor, for one)
    // are skipped.
    env_.scheduler.after(fadeOutDuration, [taken] {
        for (const auto& window : taken) {
            if (window) {
                window->close();
            }
        }
    });
}

void StandbyWindowController::fitScreens() {
    const QList<ScreenInfo> screens = env_.screens.screens();
    // A changed count rebuilds everything: unplugging one of two displays gives 1 against 2. With
    // the same count, each window only takes the geometry of the screen at its index.
    if (screens.size() != windows_.size()) {
        rebuild();
        return;
    }
    for (int i = 0; i < screens.size(); ++i) {
        if (windows_[i]) {
            windows_[i]->setGeometry(screens[i].geometry.toAlignedRect());
        }
    }
}

void StandbyWindowController::rebuild() {
    // The old windows close at once, without a fade, since new ones take their place straight
    // away.
    const QList<QPointer<QWidget>> old = std::exchange(windows_, {});
    forgetScreens();
    for (const auto& window : old) {
        if (window) {
            window->close();
        }
    }
    build(currentReason_);
    for (const auto& window : windows_) {
        // Full opacity, because the screen is already up and the new windows must not fade in.
        window->setWindowOpacity(1);
        window->show();
        window->raise();
        if (currentReason_ == IdleWatcher::Reason::locked) {
            X11WindowShape::setInputRegion(window, QRegion());
        }
    }
    // Above the new windows.
    if (raisedShield_ && !raiseShield()) {
        end();
        return;
    }
    qCInfo(Log::window()).noquote()
        << QStringLiteral("Экран ожидания пересобран: окон %1").arg(windows_.size());
}

void StandbyWindowController::fade(const QList<QPointer<QWidget>>& windows, double from, double to,
                                   double seconds) {
    if (windows.isEmpty()) {
        return;
    }
    // Visible only where a compositor draws window opacity; elsewhere the windows just appear.
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setDuration(int(seconds * 1000));
    // The connection's context is the animation, so the connection goes when DeleteWhenStopped
    // deletes the animation. Each window is checked because one may close mid-fade.
    connect(animation, &QVariantAnimation::valueChanged, animation,
            [windows](const QVariant& value) {
                for (const auto& window : windows) {
                    if (window) {
                        window->setWindowOpacity(value.toDouble());
                    }
                }
            });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace quillmere
