#pragma once

#include "NotchCore/Settings/SettingsActions.h"
#include "NotchCore/Settings/SettingsTab.h"
#include "NotchUI/Settings/SettingsEnvironment.h"
#include "NotchUI/Settings/SettingsView.h"

#include <QObject>
#include <QPointer>

class QWidget;

namespace quillmere {

class AppModel;
class Preferences;

// The settings window: built on the first show, kept when closed, and given a fresh view on
// every show. Its frame is kept under "NSWindow Frame QuillmereSettings". Main thread only.
class SettingsWindowController final : public QObject {
    Q_OBJECT

public:
    static inline const QString frameKey = QStringLiteral("NSWindow Frame QuillmereSettings");

    SettingsWindowController(AppModel& model, Preferences& preferences, SettingsActions actions,
                             SettingsEnvironment environment, QObject* parent = nullptr);
    ~SettingsWindowController() override;

    // Adopts the login item's real state, then brings the window up on `tab` with a new view:
    // at the top, with no dialog, at its last frame (centred the first time).
    void show(SettingsTab tab);
    // Shows the window on the navigation section at the panel's hot-key field, focused.
    void showHotKey();
    // A new view on `tab` over the controller's values.
    SettingsView* hosting(SettingsTab tab) const;
    // Closes the window as its close button would.
    void close();

    QWidget* window() const { return window_.data(); }
    SettingsView* view() const { return view_.data(); }
    SettingsTab currentTab() const;
    const SettingsActions& actions() const { return actions_; }

private:
    void makeWindow();
    void placeWindow();
    void saveFrame();
    void windowWillClose();

    QPointer<AppModel> model_;
    Preferences& preferences_;
    SettingsActions actions_;
    SettingsEnvironment environment_;
    QPointer<QWidget> window_;
    QPointer<SettingsView> view_;
};

} // namespace quillmere
