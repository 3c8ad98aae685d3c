#pragma once

#include "NotchCore/Settings/SettingsActions.h"
#include "NotchCore/Settings/SettingsTab.h"

#include <QObject>
#include <QPointer>

class QWidget;

namespace quillmere {

class AppModel;
class Preferences;

// The settings window, built when first shown and kept afterwards.
class SettingsWindowController final : public QObject {
    Q_OBJECT

public:
    SettingsWindowController(AppModel& model, Preferences& preferences, SettingsActions actions,
                             QObject* parent = nullptr);
    ~SettingsWindowController() override;

    // Brings the window up on `tab`, building it if needed.
    void show(SettingsTab tab);

    QWidget* window() const { return window_.data(); }
    SettingsTab currentTab() const { return tab_; }
    const SettingsActions& actions() const { return actions_; }

private:
    QPointer<AppModel> model_;
    Preferences& preferences_;
    SettingsActions actions_;
    QPointer<QWidget> window_;
    SettingsTab tab_ = SettingsTab::general;
};

} // namespace quillmere
