/*
 * Owns one welcome window, made on the first show() and then reused, which holds a WelcomeView.
 * The window reports activation, accepted closes and moves back through a QPointer. Moves while
 * visible store the frame in the defaults under frameKey. placeWindow() reads that frame back each
 * time a hidden or new window is shown. Activating a shown window asks the model to re-check
 * access.
 */
#include "NotchUI/Setup/WelcomeWindowController.h"

#include "NotchCore/Geometry/QtScreenProvider.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/Support/DefaultsStore.h"
#include "NotchCore/Support/L10n.h"
#include "NotchCore/Support/Log.h"
#include "NotchUI/Design/WindowChrome.h"
#include "NotchUI/Design/WindowFrame.h"
#include "NotchUI/Design/WindowPlacement.h"
#include "NotchUI/Input/MainMenu.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QWidget>

namespace quillmere {

// The window: tells the controller when it becomes active, moves and closes.
class WelcomeWindow final : public QWidget {
public:
    // Made with no parent, so the controller's destructor deletes it explicitly.
    explicit WelcomeWindow(WelcomeWindowController& controller)
        : QWidget(nullptr, Qt::Window), controller_(&controller) {}

protected:
    // Activation is passed on before the base handler runs, and the event is still handled as
    // usual.
    bool event(QEvent* event) override {
        if (event->type() == QEvent::WindowActivate && controller_) {
            controller_->windowActivated();
        }
        return QWidget::event(event);
    }
    // Only an accepted close is reported, so a refused close leaves the controller thinking the
    // window is still shown.
    void closeEvent(QCloseEvent* event) override {
        QWidget::closeEvent(event);
        if (event->isAccepted() && controller_) {
            controller_->windowWillClose();
        }
    }
    // Moves while hidden, such as placement before the first show, are not saved, so they cannot
    // overwrite the kept frame.
    void moveEvent(QMoveEvent* event) override {
        QWidget::moveEvent(event);
        if (controller_ && isVisible()) {
            controller_->saveFrame();
        }
    }

private:
    // Becomes null when the controller is destroyed, so a window that outlives it stops calling
    // back.
    QPointer<WelcomeWindowController> controller_;
};

WelcomeWindowController::WelcomeWindowController(AppModel& model, Preferences& preferences,
                                                 SettingsActions actions, DefaultsStore& defaults,
                                                 WelcomeView::Probes probes, QObject* parent)
    : QObject(parent), model_(&model), preferences_(preferences), actions_(std::move(actions)),
      defaults_(defaults), probes_(std::move(probes)) {}

// The window has no parent, so it is deleted here. If it is already gone, the pointer is null and
// the delete does nothing.
WelcomeWindowController::~WelcomeWindowController() {
    delete window_.data();
}

// A visible window is just raised and activated again, keeping its current place.
void WelcomeWindowController::show() {
    if (!window_) {
        makeWindow();
    } else if (!window_->isVisible()) {
        // A closed window opens again where the user now asks for it.
        placeWindow();
    }
    bringUp();
}

void WelcomeWindowController::close() {
    if (window_ && window_->isVisible()) {
        window_->close();
    }
}

// The view's close callback holds a QPointer to the controller, so it does nothing once the
// controller is gone. Placement runs before the window is shown, so its move is not saved.
void WelcomeWindowController::makeWindow() {
    auto* window = new WelcomeWindow(*this);
    window_ = window;
    window->setWindowTitle(
        L10n::text(QStringLiteral("setup.window"), QStringLiteral("Настройка Quillmere")));
    // Edit and window keys (close) work in this window too.
    MainMenu::install(window);
    WindowChrome::follow(window);
    window->setFixedSize(width, height);
    WindowPlacement::keepSizeAcrossScreens(*window);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    const QPointer<WelcomeWindowController> self(this);
    auto* view = new WelcomeView(
        *model_, preferences_, actions_,
        [self] {
            if (self) {
                self->close();
            }
        },
        probes_, window);
    view_ = view;
    layout->addWidget(view);
    placeWindow();
}

// A missing or unparsable frame gives none, and the place is then chosen without it. panelArea is
// optional.
void WelcomeWindowController::placeWindow() {
    // The size is fixed: only the kept origin counts, and the place is judged at this size.
    // The kept frame includes the window manager's frame.
    const std::optional<QString> kept = defaults_.stringValue(frameKey);
    const std::optional<QRect> frame = kept ? WindowFrame::parse(*kept) : std::nullopt;
    WindowPlacement::place(
        *window_,
        frame ? std::optional<QRect>(QRect(frame->topLeft(), QSize(width, height))) : std::nullopt,
        QSize(width, height), QtScreenProvider::shared(), true,
        panelArea ? panelArea() : std::nullopt);
}

// awake_ is set before show(), so the activation this triggers already counts and re-checks
// access.
void WelcomeWindowController::bringUp() {
    awake_ = true;
    window_->show();
    window_->raise();
    window_->activateWindow();
    qCInfo(Log::app()).noquote() << QStringLiteral("Окно настройки показано");
}

void WelcomeWindowController::windowActivated() {
    // Only while shown: a closed window that becomes active again comes back through show().
    if (awake_ && model_) {
        model_->recheckAccess();
    }
}

void WelcomeWindowController::windowWillClose() {
    awake_ = false;
    qCInfo(Log::app()).noquote() << QStringLiteral("Окно настройки закрыто");
}

// frameGeometry includes the window manager's frame, matching what placeWindow() expects to read
// back.
void WelcomeWindowController::saveFrame() {
    if (window_) {
        defaults_.setValue(frameKey, WindowFrame::text(window_->frameGeometry()));
    }
}

} // namespace quillmere
