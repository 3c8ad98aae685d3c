#include "NotchUI/Settings/SettingsWindowController.h"

#include "NotchCore/State/AppModel.h"
#include "NotchCore/Support/L10n.h"
#include "NotchUI/Input/MainMenu.h"

#include <QWidget>

namespace quillmere {

SettingsWindowController::SettingsWindowController(AppModel& model, Preferences& preferences,
                                                   SettingsActions actions, QObject* parent)
    : QObject(parent), model_(&model), preferences_(preferences), actions_(std::move(actions)) {}

SettingsWindowController::~SettingsWindowController() {
    delete window_.data();
}

void SettingsWindowController::show(SettingsTab tab) {
    tab_ = tab;
    if (!window_) {
        window_ = new QWidget(nullptr, Qt::Window);
        window_->setWindowTitle(
            L10n::text(QStringLiteral("settings.title"), QStringLiteral("Настройки")));
        // Edit and window keys work in the application's own windows.
        MainMenu::install(window_);
        window_->resize(640, 480);
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

} // namespace quillmere
