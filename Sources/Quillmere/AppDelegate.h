#pragma once

#include "NotchCore/Settings/SettingsActions.h"
#include "NotchCore/Standby/IdleWatcher.h"
#include "NotchCore/State/NotchPage.h"
#include "NotchCore/System/FocusControl.h"
#include "NotchUI/NotchWindowController.h"
#include "Quillmere/HotKeyBinder.h"
#include "Quillmere/PrivacyPanes.h"
#include "Quillmere/Relaunch.h"

#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

namespace quillmere {

class AccessibilityAccess;
class AppModel;
class DefaultsStore;
class FocusHold;
class InotifyHub;
class InputShield;
class InputMonitor;
class LoadSource;
class ModuleServices;
class NotificationSoundPlayer;
class NotchState;
class Preferences;
class SettingsWindowController;
class StandbyKeys;
class StandbyWindowController;
class StatusMenu;
class SystemAppearance;
class SystemBridge;
class TickTimer;
class TimerChime;
class AlertRunner;
class FocusShortcutsDialog;
class Updates;
class WorkspaceOpener;
class WelcomeWindowController;
class ModuleSwitches;

// The one object that creates, wires and owns everything for the life of the process: the panel
// state, the central model, the notch window, the tray menu, the tick timer, the hot keys and the
// focus hold, the settings and welcome windows, the standby screen and, while their module is on,
// the modules' services. Main thread only.
class AppDelegate final : public QObject {
    Q_OBJECT

public:
    // What the application runs on. Every reference must outlive the delegate.
    struct Environment {
        Preferences& preferences;
        DefaultsStore& defaults;
        // The window's settings, scheduler, clock, displays, pointer, hot keys and haptics; the
        // rest of the application uses the same ones.
        NotchWindowController::Environment window;
        NotificationSoundPlayer& sounds;
        ModuleServices& services;
        FocusControl& focus;
        // The machine's load figures; required.
        std::function<std::shared_ptr<LoadSource>()> loadSource;
        // The control page's direct actions; none: the live bridge, made at the control
        // object's first reading (after the first frame, since it reads the sound server, the
        // back-end libraries and the system bus).
        std::function<std::unique_ptr<SystemBridge>()> bridge;
        // The desktop's own shortcuts, for the hot keys' conflict check; required.
        HotKeyBinder::SystemKeys systemKeys;
        // Idle time (required), display holds, the screen lock and the requests to lock, for the
        // standby screen.
        IdleWatcher::Probes idleProbes;
        // Whether the desktop prefers dark colours; none: the appearance keeps its flag.
        SystemAppearance* systemAppearance;
        // Opens links and files with the desktop.
        WorkspaceOpener& workspace;
        // Runs the about box and the other alerts.
        AlertRunner& alerts;
        // The desktop's settings pages of the permissions, where it has any.
        PrivacyPanes::Providers panes;
        // Starts a new instance for a relaunch; required.
        Relaunch::Starter startInstance;
        // Whether the login item exists; none where launch at login is unsupported.
        std::function<std::optional<bool>()> loginItemRegistered;
        // Mouse input anywhere, which takes the standby screen down; none: the X server's.
        InputMonitor* standbyInput = nullptr;
        // What keeps the input from other windows while the standby screen shows; none: the X
        // server's.
        InputShield* standbyShield = nullptr;
        // Whether the desktop's accessibility layer is on; none: the session bus's.
        AccessibilityAccess* accessibility = nullptr;
        // Installs the focus shortcuts; none: the shortcuts tool beside the program.
        std::shared_ptr<FocusControl::Runner> shortcutsTool = nullptr;

        // The running application's own, but for the desktop's appearance, which needs the
        // application object and is set by the caller. `holdsData`: this instance holds the data
        // folder's lock, so no other session of the program writes its files. `inotify`: the
        // program's one inotify hub, which must outlive the services.
        static Environment live(bool holdsData, InotifyHub& inotify);

        // The names of the required seams left unset; empty when the delegate can run on it.
        QStringList missingSeams() const;
    };

    // Seconds after launch at which the welcome window opens when setup is still to do.
    static constexpr double welcomeDelay = 1.5;

    explicit AppDelegate(Environment environment, QObject* parent = nullptr);
    ~AppDelegate() override;

    // The launch sequence; once. False, with the reason logged and nothing built, when the
    // environment lacks a required seam or its load source makes none: the caller ends the
    // program rather than run with a part that would fail at its first use.
    bool launch();
    // Stops and flushes everything before the process ends; once (later calls do nothing).
    void shutdown();
    // Writes what waits to be written (the open note, the settings) now; on every way out,
    // also one that skips `shutdown`.
    void flushPendingWrites();

    // Ends the main loop; the default quits the application.
    std::function<void()> onQuit;

    // Menu actions.
    void togglePanel();
    // Opens the panel unless it is open (another start asked for it).
    void showPanel();
    void openPage(NotchPage page);
    void showStandby();
    void openSettings();
    void openSetup();
    void checkForUpdates();
    void about();
    void quit();
    void openFullDiskAccess();
    void installFocusShortcuts();
    void openCalendarAccess();
    void openRemindersAccess();
    void openMicrophoneAccess();
    void openAccessibilityAccess();
    // Starts the application again after this instance has quit.
    void restart();

    NotchState* state() const { return state_.get(); }
    AppModel* model() const { return model_.get(); }
    NotchWindowController* controller() const { return controller_.get(); }
    StatusMenu* statusMenu() const { return statusMenu_.get(); }
    TickTimer* tickTimer() const { return tick_.get(); }
    TimerChime* chime() const { return chime_.get(); }
    HotKeyBinder* hotKeys() const { return hotKeys_.get(); }
    FocusHold* focusHold() const { return focusHold_.get(); }
    ModuleSwitches* switches() const { return switches_.get(); }
    SettingsWindowController* settings() const { return settings_.get(); }
    WelcomeWindowController* welcome() const { return welcome_.get(); }
    StandbyWindowController* standby() const { return standby_.get(); }
    IdleWatcher* idle() const { return idle_.get(); }
    Updates* updates() const { return updates_.get(); }
    Relaunch& relaunch() { return relaunch_; }
    bool isLaunched() const { return launched_; }
    bool isShutDown() const { return shutDown_; }

private:
    void startServices();
    void wireNavigator();
    void wireModel();
    void chainLayoutChange();
    void installPreferences();
    void installAppearance();
    void installHotKey();
    void applyHotKeys();
    void installFocus();
    void installSettingsWindow();
    void installStatusItem();
    void refreshMenuPages();
    void installStandby();
    // Covers the screens, with the program's keys let go first.
    void showStandbyScreen(IdleWatcher::Reason reason);
    void rescheduleTick();
    static void run(const std::function<void()>& action);
    AccessibilityAccess& accessibility() const;

    Environment env_;
    std::unique_ptr<NotchState> state_;
    std::unique_ptr<AppModel> model_;
    std::unique_ptr<NotchWindowController> controller_;
    std::unique_ptr<StatusMenu> statusMenu_;
    std::unique_ptr<TickTimer> tick_;
    std::unique_ptr<TimerChime> chime_;
    std::unique_ptr<HotKeyBinder> hotKeys_;
    std::unique_ptr<FocusHold> focusHold_;
    std::unique_ptr<ModuleSwitches> switches_;
    std::unique_ptr<Updates> updates_;
    std::unique_ptr<SettingsWindowController> settings_;
    std::unique_ptr<WelcomeWindowController> welcome_;
    std::unique_ptr<StandbyWindowController> standby_;
    std::unique_ptr<IdleWatcher> idle_;
    std::unique_ptr<StandbyKeys> standbyKeys_;
    std::unique_ptr<FocusShortcutsDialog> focusDialog_;
    PrivacyPanes panes_;
    Relaunch relaunch_;
    ScheduledTask welcomeWork_;
    bool launched_ = false;
    bool shutDown_ = false;
};

} // namespace quillmere
