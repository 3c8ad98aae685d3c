#pragma once

#include "NotchCore/Settings/SettingsActions.h"

#include <QObject>
#include <QPointer>

class QWidget;

namespace quillmere {

class AppModel;
class Preferences;

// The welcome (setup) window, built when first shown and kept afterwards.
class WelcomeWindowController final : public QObject {
    Q_OBJECT

public:
    WelcomeWindowController(AppModel& model, Preferences& preferences, SettingsActions actions,
                            QObject* parent = nullptr);
    ~WelcomeWindowController() override;

    // Brings the window up, building it if needed.
    void show();

    QWidget* window() const { return window_.data(); }
    const SettingsActions& actions() const { return actions_; }

private:
    QPointer<AppModel> model_;
    Preferences& preferences_;
    SettingsActions actions_;
    QPointer<QWidget> window_;
};

} // namespace quillmere
