#include "NotchUI/Settings/SettingsWindowController.h"

#include "NotchCore/Settings/Preferences.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/Support/DefaultsStore.h"
#include "NotchCore/Support/L10n.h"
#include "NotchCore/Support/Log.h"
#include "NotchUI/Design/FramedWindow.h"
#include "NotchUI/Design/WindowFrame.h"
#include "NotchUI/Settings/SettingsView.h"

#include <QCloseEvent>
#include <QVBoxLayout>
#include <QWidget>

namespace quillmere {

namespace {

constexpr QSize settingsDefaultSize(660, 480);
constexpr QSize settingsMinimumSize(620, 420);

} // namespace

SettingsWindowController::SettingsWindowController(AppModel& model, Preferences& preferences,
                                                   SettingsActions actions,
                                                   SettingsEnvironment environment, QObject* parent)
    : QObject(parent), model_(&model), preferences_(preferences), actions_(std::move(actions)),
      environment_(std::move(environment)) {}

SettingsWindowController::~SettingsWindowController() {
    delete window_.data();
}

SettingsTab SettingsWindowController::currentTab() const {
    return view_ ? view_->tab() : SettingsTab::general;
}

SettingsView* SettingsWindowController::hosting(SettingsTab tab) const {
    return new SettingsView(*model_, preferences_, actions_, environment_, tab);
}

void SettingsWindowController::show(SettingsTab tab) {
    if (!model_) {
        return;
    }
    if (environment_.loginItem) {
        const LaunchAtLogin::Context login = environment_.loginItem();
        if (login.isSupported) {
            preferences_.syncLaunchAtLogin(LaunchAtLogin::isRegistered(login));
        }
    }
    const bool fresh = !window_;
    if (fresh) {
        makeWindow();
    }
    // A closed window opens again where the user now asks for it; an open one stays put.
    const bool hidden = !window_->isVisible();
    // A fresh view: the old one, its scroll position and any dialog go with it.
    delete view_.data();
    view_ = hosting(tab);
    window_->layout()->addWidget(view_);
    // Into a window already shown the layout would show the view only later; until then it has
    // no size, and a scroll asked for now would land at the top.
    view_->show();
    window_->layout()->activate();
    if (hidden) {
        placeWindow();
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void SettingsWindowController::showHotKey() {
    show(SettingsTab::navigation);
    if (view_) {
        view_->revealHotKey();
    }
}

void SettingsWindowController::close() {
    if (window_) {
        window_->close();
    }
}

void SettingsWindowController::makeWindow() {
    // Edit and window keys work in the application's own windows.
    window_ = FramedWindow::make(
        this, [this] { windowWillClose(); }, [this] { saveFrame(); }, settingsMinimumSize);
    window_->setWindowTitle(L10n::text("settings.title", "Настройки Quillmere"));
}

void SettingsWindowController::placeWindow() {
    const std::optional<QString> kept =
        environment_.defaults ? environment_.defaults->stringValue(frameKey) : std::nullopt;
    FramedWindow::place(*window_, kept ? WindowFrame::parse(*kept) : std::nullopt,
                        settingsDefaultSize);
}

void SettingsWindowController::saveFrame() {
    if (window_ && environment_.defaults) {
        environment_.defaults->setValue(frameKey, WindowFrame::text(window_->geometry()));
    }
}

void SettingsWindowController::windowWillClose() {
    qCInfo(Log::app()).noquote() << QStringLiteral("Настройки закрыты");
}

} // namespace quillmere
