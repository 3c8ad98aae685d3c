#include "NotchUI/Standby/StandbyWindowController.h"

#include "NotchCore/Geometry/QtScreenProvider.h"
#include "NotchCore/Geometry/ScreenProvider.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/QtScheduler.h"
#include "NotchCore/Support/SystemClock.h"
#include "NotchUI/Standby/StandbyScreen.h"
#include "NotchUI/X11/X11KeyboardFocus.h"
#include "NotchUI/X11/X11WindowShape.h"
#include "NotchUI/X11/XInputRawMonitor.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QVariantAnimation>
#include <QWidget>

#include <algorithm>

namespace quillmere {

namespace {

// A window is taken onto the screen by the server soon after it is shown; until then it cannot
// have the focus.
constexpr double focusRetryInterval = 0.05;
constexpr int focusAttempts = 40;

Qt::KeyboardModifiers modifierOf(int key) {
    switch (key) {
    case Qt::Key_Shift:
        return Qt::ShiftModifier;
    case Qt::Key_Control:
        return Qt::ControlModifier;
    case Qt::Key_Alt:
        return Qt::AltModifier;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return Qt::MetaModifier;
    default:
        return {};
    }
}

bool isKeyEvent(QEvent::Type type) {
    return type == QEvent::KeyPress || type == QEvent::KeyRelease ||
           type == QEvent::ShortcutOverride;
}

} // namespace

StandbyWindowController::Environment StandbyWindowController::Environment::live() {
    return {QtScheduler::shared(), SystemClock::shared(), QtScreenProvider::shared(),
            XInputRawMonitor::shared(), &X11WindowShape::compositorRunning};
}

StandbyWindowController::StandbyWindowController(AppModel& model, Environment environment,
                                                 QObject* parent)
    : QObject(parent), model_(&model), env_(environment) {}

StandbyWindowController::StandbyWindowController(AppModel& model, QObject* parent)
    : StandbyWindowController(model, Environment::live(), parent) {}

StandbyWindowController::~StandbyWindowController() {
    giveFocusBack();
    stopMonitors();
    forgetKeys();
    forgetScreens();
    for (const auto& list : {windows_, fading_}) {
        for (const auto& window : list) {
            delete window.data();
        }
    }
}

int StandbyWindowController::fadingCount() const {
    return int(std::count_if(fading_.begin(), fading_.end(),
                             [](const QPointer<QWidget>& window) { return !window.isNull(); }));
}

void StandbyWindowController::show(IdleWatcher::Reason reason) {
    if (isVisible_ || !model_) {
        return;
    }
    isVisible_ = true;
    currentReason_ = reason;
    build(reason);
    for (const auto& window : windows_) {
        window->setWindowOpacity(0);
        window->show();
        window->raise();
        if (reason == IdleWatcher::Reason::locked) {
            // No input at all: clicks and keys stay with the locker below.
            X11WindowShape::setInputRegion(window, QRegion());
        }
    }
    fade(windows_, 0, 1, fadeInDuration);
    startMonitors();
    qCInfo(Log::window()).noquote()
        << QStringLiteral("Экран ожидания показан: окон %1").arg(windows_.size());
}

void StandbyWindowController::showOnRequest() {
    if (isVisible_) {
        return;
    }
    show(IdleWatcher::Reason::idle);
    if (!isVisible_) {
        return;
    }
    takesKeys_ = true;
    focusBefore_.reset();
    takeFocus(focusAttempts);
}

void StandbyWindowController::takeFocus(int attemptsLeft) {
    focusWork_.cancel();
    if (!takesKeys_ || windows_.isEmpty() || !windows_.first()) {
        return;
    }
    const std::optional<quint32> holder = X11KeyboardFocus::current();
    if (!holder) {
        return;
    }
    const bool ours = std::any_of(windows_.begin(), windows_.end(), [](const auto& window) {
        return window && X11KeyboardFocus::holds(window);
    });
    if (ours) {
        return;
    }
    // Kept across a rebuild: the first holder is the one to give it back to.
    if (!focusBefore_) {
        focusBefore_ = holder;
    }
    if (X11KeyboardFocus::take(windows_.first())) {
        return;
    }
    if (attemptsLeft > 1) {
        const QPointer<StandbyWindowController> self(this);
        focusWork_ = env_.scheduler.after(focusRetryInterval, [self, attemptsLeft] {
            if (self) {
                self->takeFocus(attemptsLeft - 1);
            }
        });
    } else {
        qCWarning(Log::window()).noquote()
            << QStringLiteral("Экран ожидания не получил клавиатуру");
    }
}

void StandbyWindowController::giveFocusBack() {
    focusWork_.cancel();
    if (!takesKeys_) {
        return;
    }
    takesKeys_ = false;
    const bool ours = std::any_of(windows_.begin(), windows_.end(), [](const auto& window) {
        return window && X11KeyboardFocus::holds(window);
    });
    // Only while the focus is still ours: whoever took it since keeps it. Were it left to go
    // with the windows, it would fall to the root and stay there.
    if (ours && focusBefore_) {
        X11KeyboardFocus::giveBack(*focusBefore_);
    }
    focusBefore_.reset();
}

void StandbyWindowController::build(IdleWatcher::Reason reason) {
    const bool locked = reason == IdleWatcher::Reason::locked;
    const std::optional<QString> hint =
        locked ? std::nullopt : std::optional<QString>(StandbyScreen::defaultHint());
    QList<QPointer<QWidget>> built;
    for (const ScreenInfo& screen : env_.screens.screens()) {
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
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setFocusPolicy(Qt::NoFocus);
        window->setWindowTitle(QStringLiteral("Quillmere"));
        window->setGeometry(screen.geometry.toAlignedRect());
        built.append(window);
    }
    windows_ = built;
    observeScreens();
}

void StandbyWindowController::observeScreens() {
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
    globalMonitor_ = env_.input.start([self] {
        if (self) {
            self->dismiss();
        }
    });
    if (!filtersKeys_) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    filtersKeys_ = true;
    localMonitor_ = true;
    heldKeys_.clear();
    heldModifiers_ = {};
}

void StandbyWindowController::stopMonitors() {
    if (globalMonitor_) {
        env_.input.stop();
        globalMonitor_ = false;
    }
    localMonitor_ = false;
    // The filter stays while keys that ended the screen are held.
    if (heldKeys_.isEmpty()) {
        forgetKeys();
    }
}

void StandbyWindowController::forgetKeys() {
    heldKeys_.clear();
    heldModifiers_ = {};
    if (filtersKeys_ && QCoreApplication::instance()) {
        QCoreApplication::instance()->removeEventFilter(this);
    }
    filtersKeys_ = false;
}

bool StandbyWindowController::ownsKey(QEvent* event) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const int code = key->nativeScanCode() != 0 ? int(key->nativeScanCode()) : key->key();
    if (!localMonitor_) {
        // The screen has gone: a key still counts while the ones that ended it are held. The
        // first one without them ends that (a release lost to another client included).
        const bool held = heldKeys_.contains(code) || (key->modifiers() & heldModifiers_);
        if (!held) {
            forgetKeys();
            return false;
        }
    }
    if (event->type() == QEvent::KeyRelease) {
        if (!key->isAutoRepeat()) {
            heldKeys_.remove(code);
            heldModifiers_ &= ~modifierOf(key->key());
            if (heldKeys_.isEmpty() && !localMonitor_) {
                forgetKeys();
            }
        }
    } else {
        heldKeys_.insert(code);
        heldModifiers_ |= modifierOf(key->key()) | key->modifiers();
    }
    return true;
}

bool StandbyWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (filtersKeys_ && isKeyEvent(event->type()) && ownsKey(event)) {
        if (localMonitor_ && event->type() == QEvent::KeyPress) {
            QMetaObject::invokeMethod(this, &StandbyWindowController::dismiss,
                                      Qt::QueuedConnection);
        }
        // An accepted override keeps the key from any shortcut; then the key itself goes nowhere.
        event->accept();
        return true;
    }
    if (localMonitor_) {
        switch (event->type()) {
        // Moves are the raw monitor's: Qt also makes up moves when a window appears under the
        // pointer.
        case QEvent::MouseButtonPress:
        case QEvent::Wheel:
            // After the event has gone on to its target: dismissing deletes nothing at once.
            QMetaObject::invokeMethod(this, &StandbyWindowController::dismiss,
                                      Qt::QueuedConnection);
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void StandbyWindowController::dismiss() {
    if (!isVisible_) {
        return;
    }
    // The raw monitor may tell of a key before the key itself reaches the program: the keys held
    // now are the ones that ended the screen.
    if (filtersKeys_) {
        const QSet<quint32> held = env_.heldKeys ? env_.heldKeys() : X11KeyboardFocus::heldKeys();
        for (const quint32 code : held) {
            heldKeys_.insert(int(code));
        }
    }
    qCInfo(Log::window()).noquote() << QStringLiteral("Экран ожидания снят вводом");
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
    giveFocusBack();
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
    fading_.removeAll(nullptr);
    fading_ += taken;
    fade(taken, 1, 0, fadeOutDuration);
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
    const QList<QPointer<QWidget>> old = std::exchange(windows_, {});
    forgetScreens();
    for (const auto& window : old) {
        if (window) {
            window->close();
        }
    }
    build(currentReason_);
    for (const auto& window : windows_) {
        window->setWindowOpacity(1);
        window->show();
        window->raise();
        if (currentReason_ == IdleWatcher::Reason::locked) {
            X11WindowShape::setInputRegion(window, QRegion());
        }
    }
    // The old windows took the focus with them.
    takeFocus(focusAttempts);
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
