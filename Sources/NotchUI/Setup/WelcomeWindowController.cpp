#include "NotchUI/Setup/WelcomeWindowController.h"

#include "NotchCore/State/AppModel.h"
#include "NotchCore/Support/L10n.h"
#include "NotchUI/Input/MainMenu.h"

#include <QWidget>

namespace quillmere {

WelcomeWindowController::WelcomeWindowController(AppModel& model, Preferences& preferences,
                                                 SettingsActions actions, QObject* parent)
    : QObject(parent), model_(&model), preferences_(preferences), actions_(std::move(actions)) {}

WelcomeWindowController::~WelcomeWindowController() {
    delete window_.data();
}

void WelcomeWindowController::show() {
    if (!window_) {
        window_ = new QWidget(nullptr, Qt::Window);
        window_->setWindowTitle(
            L10n::text(QStringLiteral("welcome.title"), QStringLiteral("Добро пожаловать")));
        // Edit and window keys work in the application's own windows.
        MainMenu::install(window_);
        window_->resize(560, 480);
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

} // namespace quillmere
