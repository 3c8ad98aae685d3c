/*
 * Assembles the program and ties its parts together. Environment::live gathers the process-wide
 * services; launch checks the required seams, then builds the panel state, the model over it, the
 * page makers and the notch window, and links navigator, model, preferences, hot keys, settings
 * and menu. The module services, standby watching and the welcome window start only after the
 * collapsed notch's first frame, in startServices. Callbacks hold the delegate through a QPointer
 * and check it and each member they touch, since they can fire before that member exists or after
 * teardown. shutdown stops everything once; the destructor calls it before dropping members in a
 * fixed order.
 */
#include "Quillmere/AppDelegate.h"

#include "NotchCore/Geometry/NotchGeometry.h"
#include "NotchCore/Notifications/DesktopAppLauncher.h"
#include "NotchCore/Notifications/NotificationPreferences.h"
#include "NotchCore/Notifications/NotificationService.h"
#include "NotchCore/Notifications/NotificationSoundPlayer.h"
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/Settings/Preferences.h"
#include "NotchCore/Shelf/ShelfStore.h"
#include "NotchCore/Standby/LiveIdleProbes.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/State/NotchState.h"
#include "NotchCore/Support/ApplicationLifetime.h"
#include "NotchCore/Support/Clock.h"
#include "NotchCore/Support/FileProblem.h"
#include "NotchCore/Support/InotifyHub.h"
#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/SettingsDefaultsStore.h"
#include "NotchCore/System/FocusControl.h"
#include "NotchCore/System/LaunchAtLogin.h"
#include "NotchCore/System/LiveFocusControl.h"
#include "NotchCore/System/LoadSource.h"
#include "NotchCore/System/SystemAppearance.h"
#include "NotchCore/System/SystemBridge.h"
#include "NotchCore/System/SystemControls.h"
#include "NotchCore/System/SystemHotKeys.h"
#include "NotchCore/System/SystemLoadSource.h"
#include "NotchCore/Tools/CalculatorAction.h"
#include "NotchCore/Tools/TimerService.h"
#include "NotchCore/Voice/AccessibilityAccess.h"
#include "NotchUI/Input/NotchNavigator.h"
#include "NotchUI/NotchPanel.h"
#include "NotchUI/NotchRootView.h"
#include "NotchUI/PageContent.h"
#include "NotchUI/Pages/CalendarPage.h"
#include "NotchUI/Pages/ControlPage.h"
#include "NotchUI/Pages/NotesPage.h"
#include "NotchUI/Pages/NotificationsPage.h"
#include "NotchUI/Pages/PlannerPage.h"
#include "NotchUI/Pages/PlayerPage.h"
#include "NotchUI/Pages/ShelfPage.h"
#include "NotchUI/Pages/VoicePage.h"
#include "NotchUI/Settings/SettingsWindowController.h"
#include "NotchUI/Setup/WelcomeWindowController.h"
#include "NotchUI/Standby/StandbyWindowController.h"
#include "NotchUI/X11/X11InputShield.h"
#include "NotchUI/X11/XInputRawMonitor.h"
#include "Quillmere/AboutBox.h"
#include "Quillmere/DesktopWorkspaceOpener.h"
#include "Quillmere/FocusHold.h"
#include "Quillmere/FocusShortcutsDialog.h"
#include "Quillmere/FullDiskAccessAlert.h"
#include "Quillmere/LiveModuleServices.h"
#include "Quillmere/MessageBoxAlertRunner.h"
#include "Quillmere/ModuleSwitches.h"
#include "Quillmere/SettingsActionsFactory.h"
#include "Quillmere/StandbyKeys.h"
#include "Quillmere/StatusMenu.h"
#include "Quillmere/TickTimer.h"
#include "Quillmere/TimerChime.h"
#include "Quillmere/Updates.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProcess>

#include <cerrno>

#include <malloc.h>

namespace quillmere {

// Each static is built at the first call and reused by later ones, so every environment this
// returns shares one defaults store, one services object, one focus control and one alert runner;
// `holdsData` only matters at that first call, where it picks the NoteStore::Others value the
// services get.
AppDelegate::Environment AppDelegate::Environment::live(bool holdsData, InotifyHub& inotify) {
    static SettingsDefaultsStore defaults;
    static LiveModuleServices services(
        defaults, inotify, holdsData ? NoteStore::Others::programs : NoteStore::Others::sessions);
    // It holds a QObject: it goes with the application.
    static LiveFocusControl* focusSlot = nullptr;
    LiveFocusControl& focus = ApplicationLifetime::own(focusSlot, [] {
        // The focus control starts from the focus shortcut names already stored in the defaults.
        return new LiveFocusControl(NotificationSettings::load(defaults).focusShortcuts,
                                    std::make_shared<FocusControl::ShortcutsRunner>(), defaults);
    });
    static DesktopWorkspaceOpener workspace;
    // It holds the alerts' boxes, widgets: it goes with the application.
    static MessageBoxAlertRunner* alertsSlot = nullptr;
    MessageBoxAlertRunner& alerts =
        ApplicationLifetime::own(alertsSlot, [] { return new MessageBoxAlertRunner; });
    // The fields are given by position, so this list must follow the declaration order of
    // Environment's members; the empty braces and the nullptr leave those seams unset, and the
    // code that reads them checks for that.
    return {Preferences::shared(),
            defaults,
            NotchWindowController::Environment::live(),
            NotificationSoundPlayer::shared(),
            services,
            focus,
            [] { return std::make_shared<SystemLoadSource>(); },
            // Made by the control object at its first reading, after the first frame.
            {},
            [] { return SystemHotKeys::current(); },
            liveIdleProbes(),
            nullptr,
            workspace,
            alerts,
            // The desktop has no settings pages for these permissions.
            {},
            [](const QString& program) { return QProcess::startDetached(program, {}); },
            []() -> std::optional<bool> {
                // No value, rather than false, when login items are unsupported:
                // installPreferences then leaves the stored preference as it is instead of syncing
                // it to "off".
                if (!LaunchAtLogin::isSupported()) {
                    return std::nullopt;
                }
                return LaunchAtLogin::isRegistered();
            },
            &XInputRawMonitor::shared(),
            &X11InputShield::shared(),
            &AccessibilityAccess::shared()};
}

// Names each function-valued seam that launch cannot run without; an empty list means the
// environment is complete. With no systemKeys and no startInstance the list is "systemKeys",
// "startInstance", which launch joins with ", " into its log line.
QStringList AppDelegate::Environment::missingSeams() const {
    QStringList missing;
    const auto require = [&missing](bool present, const char* name) {
        if (!present) {
            missing.append(QLatin1String(name));
        }
    };
    require(bool(loadSource), "loadSource");
    require(bool(systemKeys), "systemKeys");
    require(bool(idleProbes.idleSeconds), "idleProbes.idleSeconds");
    require(bool(startInstance), "startInstance");
    return missing;
}

// panes_ and relaunch_ read env_ after the move, so env_ has to stay declared before them in the
// class for them to see the moved-in values.
AppDelegate::AppDelegate(Environment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)),
      panes_(env_.workspace, env_.panes, [this] { accessibility().request(); }),
      relaunch_(env_.startInstance, [this] { quit(); }) {}

// shutdown is a no-op if it already ran, so an explicit call before destruction does no second
// flush.
AppDelegate::~AppDelegate() {
    shutdown();
    // The services go before the model they write into, the model before the panel state.
    switches_.reset();
    statusMenu_.reset();
    controller_.reset();
}

// An injected accessibility object wins; otherwise the process-wide one.
AccessibilityAccess& AppDelegate::accessibility() const {
    return env_.accessibility ? *env_.accessibility : AccessibilityAccess::shared();
}

// The function is copied before the call so that it may reset or replace the stored function it
// came from (onQuit, the navigator's onCollapse) while it is still running.
void AppDelegate::run(const std::function<void()>& action) {
    if (action) {
        const auto copy = action;
        copy();
    }
}

// A second call after a successful launch does nothing and reports success; a failed call leaves
// launched_ false, so nothing has been built and the call may be made again.
bool AppDelegate::launch() {
    if (launched_) {
        return true;
    }
    QStringList missing = env_.missingSeams();
    // The load source factory runs here, once; a factory that returns null counts as a missing
    // seam under the name "loadSource()".
    std::shared_ptr<LoadSource> loadSource = env_.loadSource ? env_.loadSource() : nullptr;
    if (env_.loadSource && !loadSource) {
        missing.append(QStringLiteral("loadSource()"));
    }
    if (!missing.isEmpty()) {
        qCCritical(Log::app()).noquote()
            << QStringLiteral("Запуск невозможен: в окружении приложения нет %1")
                   .arg(missing.join(QStringLiteral(", ")));
        return false;
    }
    // Set before building, so that any later failure cannot start a second build over half-made
    // members.
    launched_ = true;

    // 1-2: the notch, the panel state and the model over it.
    const NotchMetrics metrics = env_.window.geometry.currentMetrics();
    qCInfo(Log::app()).noquote() << QStringLiteral("Запуск: вырез %1×%2, физический: %3")
                                        .arg(metrics.notchRect.width(), 0, 'f', 0)
                                        .arg(metrics.notchRect.height(), 0, 'f', 0)
                                        .arg(metrics.hasPhysicalNotch ? QStringLiteral("true")
                                                                      : QStringLiteral("false"));
    // The model holds a reference to the state, so state_ must be built first and must outlive
    // model_.
    state_ = std::make_unique<NotchState>(metrics, env_.window.appearance);
    model_ = std::make_unique<AppModel>(
        *state_,
        AppModel::Environment{env_.window.clock, env_.window.scheduler, env_.window.appearance,
                              env_.defaults, env_.sounds, std::move(loadSource),
                              env_.bridge ? env_.bridge() : nullptr});

    // 3: links open with the desktop.
    WorkspaceOpener* workspace = &env_.workspace;
    model_->openURLHandler = [workspace](const QUrl& url) { workspace->open(url); };

    // 4: the window over the root view; the player page is the media module's view.
    PageContent::setMaker(NotchPage::player,
                          [](AppModel& model) -> QWidget* { return new PlayerPage(model); });
    // The page makers may run long after this call, when a page is first shown, so they hold the
    // delegate weakly and check it before reading its panes.
    const QPointer<AppDelegate> delegate(this);
    PageContent::setMaker(NotchPage::notes, [delegate](AppModel& model) -> QWidget* {
        // The failure row links to the microphone settings only where the desktop has them.
        std::function<void()> openSettings;
        // The settings link is offered only when a microphone pane seam exists and reports true;
        // otherwise the page gets an empty function and shows no link.
        if (delegate && delegate->env_.panes.microphone && delegate->env_.panes.microphone()) {
            openSettings = [delegate] {
                if (delegate) {
                    delegate->openMicrophoneAccess();
                }
            };
        }
        return new NotesPage(model, std::move(openSettings));
    });
    PageContent::setMaker(NotchPage::voice, [delegate](AppModel& model) -> QWidget* {
        std::function<void()> openSettings;
        if (delegate && delegate->env_.panes.microphone && delegate->env_.panes.microphone()) {
            openSettings = [delegate] {
                if (delegate) {
                    delegate->openMicrophoneAccess();
                }
            };
        }
        return new VoicePage(model, std::move(openSettings));
    });
    // These point into env_, which the delegate owns; the makers capture the pointers instead of
    // the delegate.
    Scheduler* scheduler = &env_.window.scheduler;
    Clock* clock = &env_.window.clock;
    PageContent::setMaker(NotchPage::shelf, [scheduler, clock](AppModel& model) -> QWidget* {
        // The file picker, archiver, thumbnails and archive runner come from the live shelf
        // environment, while scheduler and clock are the window's, so the shelf shares the panel's
        // timing.
        const ShelfPage::Environment live = ShelfPage::Environment::live();
        return new ShelfPage(model, {*scheduler, *clock, live.picker, live.archiver,
                                     live.thumbnails, live.runArchive});
    });
    // The desktop has no settings pages for the notification database or Bluetooth: no panes.
    PageContent::setMaker(NotchPage::control, [scheduler](AppModel& model) -> QWidget* {
        return new ControlPage(model, scheduler);
    });
    PageContent::setMaker(NotchPage::calendar,
                          [](AppModel& model) -> QWidget* { return new CalendarPage(model); });
    PageContent::setMaker(NotchPage::planner, [scheduler](AppModel& model) -> QWidget* {
        return new PlannerPage(model, *scheduler);
    });
    DefaultsStore* defaults = &env_.defaults;
    PageContent::setMaker(NotchPage::notifications, [defaults](AppModel& model) -> QWidget* {
        // The desktop has no settings page for the database access: no access button.
        return new NotificationsPage(model, {&DesktopAppLauncher::launch, {}, [defaults] {
                                                 return NotificationService::accessWasGrantedBefore(
                                                     *defaults);
                                             }});
    });
    // The root view is built only after every page maker is registered, since it shows its pages
    // through them.
    auto* root = new NotchRootView(*model_);
    // The open panel's views (the warm-up's among them) leave the heap in pieces: the whole pages
    // that lie free once they are gone go back to the system instead of idling with the program.
    QObject::connect(root, &NotchRootView::contentDropped, root, [] { malloc_trim(0); });
    controller_ = std::make_unique<NotchWindowController>(*state_, root, env_.window);

    // 5-9.
    wireNavigator();
    wireModel();
    chainLayoutChange();

    // 10-16.
    installPreferences();
    installAppearance();
    installHotKey();
    installFocus();
    installSettingsWindow();
    installStatusItem();
    // tick_ exists since wireModel, so the first schedule can be set now.
    rescheduleTick();

    // 17-20 wait for the collapsed notch's first frame: starting the modules' services reads files
    // and buses, and the first pixels must not wait for that.
    const QPointer<AppDelegate> self(this);
    controller_->afterFirstFrame([self] {
        // Skipped when the delegate has gone or shutdown has already run, so no service starts
        // during teardown.
        if (self && !self->shutDown_) {
            self->startServices();
        }
    });
    return true;
}

// Runs once, from the first-frame callback set in launch; it relies on focusHold_, switches_ and
// hotKeys_ having been built there.
void AppDelegate::startServices() {
    // The focus check runs the shortcuts tool: a process of its own, not before the first frame.
    const QPointer<AppDelegate> self(this);
    // When the focus hold reports a change, the module switches check their access again.
    focusHold_->install([self] {
        if (self && self->switches_) {
            self->switches_->recheckAccess();
        }
    });

    // The control object's first reading of the machine: the sound server, the back-end
    // libraries and the system bus.
    model_->controls().refresh();

    // 17: archives of shelf drags from an earlier run.
    ShelfStore::purgeArchives(std::nullopt, {}, ShelfStore::archiveGrace, env_.window.clock.now());

    // 18: the modules' services.
    switches_->applyModules();

    // 19-20.
    installStandby();
    // welcomeWork_ is kept so that shutdown can cancel a welcome window still pending.
    if (env_.preferences.showsSetup()) {
        welcomeWork_ = env_.window.scheduler.after(welcomeDelay, [self] {
            if (self && self->welcome_) {
                self->welcome_->show();
            }
        });
    }
}

// Each navigator query gives a neutral answer once the delegate or model is gone: not calculating,
// pages shown, the key not taken, no advance.
void AppDelegate::wireNavigator() {
    NotchNavigator* navigator = controller_->navigator();
    const QPointer<AppDelegate> self(this);
    navigator->isCalculating = [self] {
        return self && self->model_ && self->model_->isCalculating();
    };
    navigator->showsPages = [self] {
        if (!self || !self->model_) {
            return true;
        }
        return self->model_->expandedContent().kind() == AppModel::ExpandedContent::Kind::pages;
    };
    navigator->calculatorInput = [self](QChar character) {
        if (!self || !self->model_) {
            return false;
        }
        // No action for a character that is no calculator key, and false then; true only after the
        // action was applied to the model's calculator.
        const auto action = CalculatorAction::stroke(QString(character));
        if (!action) {
            return false;
        }
        action->apply(self->model_->calculator());
        return true;
    };
    navigator->advance = [self](int step) {
        return self && self->model_ && self->model_->advanceScreen(step);
    };
}

// The model's page handlers hold the navigator weakly rather than the delegate, so they act as
// long as the navigator lives and do nothing after it is gone.
void AppDelegate::wireModel() {
    const QPointer<AppDelegate> self(this);
    const QPointer<NotchNavigator> navigator = controller_->navigator();
    model_->toolsTabHandler = [navigator](AppModel::ToolsTab) {
        if (navigator) {
            navigator->refreshHoverKeys();
        }
    };
    model_->pageTurnHandler = [navigator](int step) {
        if (navigator) {
            navigator->pageBy(step);
        }
    };
    model_->pageSelectHandler = [navigator](int index) {
        if (navigator) {
            navigator->pageTo(index);
        }
    };
    model_->collapseHandler = [navigator] {
        if (!navigator) {
            return;
        }
        navigator->disableHoverKeys();
        // onCollapse may be empty or may replace itself, which run handles.
        run(navigator->onCollapse);
    };

    tick_ = std::make_unique<TickTimer>(*model_, env_.window.clock, env_.window.scheduler);
    // Each tick also advances the switches' dictation work, once switches_ exists.
    tick_->onTick = [self] {
        if (self && self->switches_) {
            self->switches_->tickDictation();
        }
    };
    // The sound comes through a callback rather than a value read once, so the chime picks up the
    // preference's current value; with the delegate gone it uses TimerChime::fallbackSound.
    chime_ =
        std::make_unique<TimerChime>(model_->timers(), env_.window.scheduler, env_.sounds, [self] {
            return self ? self->env_.preferences.timerSound() : TimerChime::fallbackSound;
        });
    // A new or ended activity changes how often the model must be ticked.
    model_->setActivityHandler([self](const std::optional<NotchActivity>&) {
        if (self) {
            self->rescheduleTick();
        }
    });
    model_->timerFinishHandler = [self](TimerInfo::Stage stage) {
        if (self && self->chime_) {
            self->chime_->ring(stage);
        }
    };
}

// Wraps the layout handler already installed rather than replacing it: the kept one runs first and
// still runs after the delegate is gone; the delegate's part then reschedules the tick and
// refreshes the hover keys.
void AppDelegate::chainLayoutChange() {
    const QPointer<AppDelegate> self(this);
    const NotchState::LayoutHandler kept = state_->onLayoutChange();
    state_->setOnLayoutChange([self, kept](NotchMode mode) {
        if (kept) {
            kept(mode);
        }
        if (!self) {
            return;
        }
        self->rescheduleTick();
        if (self->controller_) {
            self->controller_->navigator()->refreshHoverKeys();
        }
    });
}

// The callbacks below may fire before switches_ or idle_ exist (idle_ is made only in
// startServices), so each checks its target.
void AppDelegate::installPreferences() {
    Preferences& preferences = env_.preferences;
    if (env_.loginItemRegistered) {
        // Only a known registration state is written back into the preferences; an unsupported
        // desktop leaves them as stored.
        if (const std::optional<bool> registered = env_.loginItemRegistered()) {
            preferences.syncLaunchAtLogin(*registered);
        }
    }
    const QPointer<AppDelegate> self(this);
    preferences.onModulesChange = [self](const ModuleSet&) {
        if (self && self->switches_) {
            self->switches_->applyModules();
        }
    };
    preferences.onTabsChange = [self](const TabSet&) {
        if (self && self->switches_) {
            self->switches_->applyTabs();
        }
    };
    preferences.onStandbyChange = [self](const StandbyPreferences& standby) {
        if (self && self->idle_) {
            self->idle_->setPreferences(standby);
            self->idle_->evaluate();
        }
    };
    // The preference change reports whether LaunchAtLogin::set succeeded.
    preferences.onLaunchAtLoginChange = [](bool enabled) { return LaunchAtLogin::set(enabled); };
    preferences.onLanguageChange = [](AppLanguage language) {
        qCInfo(Log::app()).noquote()
            << QStringLiteral("Язык интерфейса: %1").arg(rawValue(language));
    };

    // Built after the preference callbacks are set, and given its own callbacks next; these reach
    // hotKeys_ and focusHold_, made later in launch, and check them.
    switches_ = std::make_unique<ModuleSwitches>(*model_, preferences, env_.services,
                                                 env_.window.clock, env_.defaults);
    switches_->onPagesApplied = [self] {
        if (!self) {
            return;
        }
        self->refreshMenuPages();
        // controller_ is used unchecked here: it exists whenever switches_ does.
        self->controller_->navigator()->rebuildHoverKeys();
    };
    // After each pass the hot keys and the focus hold are applied again to match the modules now
    // on.
    switches_->onPassEnd = [self] {
        if (!self) {
            return;
        }
        self->applyHotKeys();
        if (self->focusHold_) {
            self->focusHold_->apply();
        }
    };
    switches_->onNotificationAccessNeeded = [self](bool needed) {
        if (self && self->statusMenu_) {
            self->statusMenu_->setAccessItemShown(needed);
        }
    };
    switches_->onNotificationStateApplied = [self] {
        if (self && self->focusHold_) {
            self->focusHold_->apply();
        }
    };
}

// Without a system appearance object nothing follows the desktop; with one, the dark flag is set
// now and then kept in step by the connections below.
void AppDelegate::installAppearance() {
    Appearance& appearance = env_.window.appearance;
    SystemAppearance* system = env_.systemAppearance;
    if (!system) {
        return;
    }
    appearance.setSystemIsDark(system->isDark());
    // Only the dark flag follows the desktop; the stored appearance settings stay as they are.
    connect(system, &SystemAppearance::isDarkChanged, this,
            [this, system] { env_.window.appearance.setSystemIsDark(system->isDark()); });
    // The theme tile writes the desktop's setting; where no portal announces that, the desktop's
    // look is asked again so that "match the system" follows the tile.
    connect(&model_->controls(), &SystemControls::isDarkChanged, system,
            [system] { system->recheck(); });
}

// Keys are bound now and rebound at every appearance change, since applyHotKeys binds them from
// the appearance.
void AppDelegate::installHotKey() {
    hotKeys_ = std::make_unique<HotKeyBinder>(env_.window.hotKeys, *model_, env_.systemKeys);
    const QPointer<AppDelegate> self(this);
    hotKeys_->onPanelKey = [self] {
        if (self && self->controller_) {
            self->controller_->toggle();
        }
    };
    applyHotKeys();
    env_.window.appearance.observe([self] {
        if (self) {
            self->applyHotKeys();
        }
    });
}

// Nothing is bound after shutdown, before hotKeys_ exists, or while the standby keys report
// areLetGo.
void AppDelegate::applyHotKeys() {
    if (hotKeys_ && !shutDown_ && !(standbyKeys_ && standbyKeys_->areLetGo())) {
        hotKeys_->apply(env_.window.appearance);
    }
}

// The focus control gets the model's shortcut names before the hold is built over it.
void AppDelegate::installFocus() {
    env_.focus.setNames(model_->notificationPreferences().focusShortcuts);
    focusHold_ = std::make_unique<FocusHold>(env_.focus, *model_);
}

void AppDelegate::installSettingsWindow() {
    updates_ = std::make_unique<Updates>();
    const QPointer<AppDelegate> self(this);
    // Turns a member function into a callback that does nothing once the delegate is gone.
    auto act = [self](void (AppDelegate::*method)()) {
        return [self, method] {
            if (self) {
                (self.data()->*method)();
            }
        };
    };
    SettingsActions shell;
    shell.openFullDiskAccess = act(&AppDelegate::openFullDiskAccess);
    shell.openLoginItems = [] { LaunchAtLogin::openSystemSettings(); };
    shell.showStandby = act(&AppDelegate::showStandby);
    shell.restart = act(&AppDelegate::restart);
    shell.installFocusShortcuts = act(&AppDelegate::installFocusShortcuts);
    shell.openCalendarAccess = act(&AppDelegate::openCalendarAccess);
    shell.openRemindersAccess = act(&AppDelegate::openRemindersAccess);
    shell.openMicrophoneAccess = act(&AppDelegate::openMicrophoneAccess);
    shell.openAccessibilityAccess = act(&AppDelegate::openAccessibilityAccess);
    shell.openSettingsTab = [self](SettingsTab tab) {
        if (self && self->settings_) {
            self->settings_->show(tab);
        }
    };
    shell.chooseHotKey = [self] {
        if (self && self->settings_) {
            self->settings_->showHotKey();
        }
    };
    shell.openSetup = act(&AppDelegate::openSetup);
    // Settings and welcome windows share this one action set, built over the shell actions and the
    // updates object.
    const SettingsActions actions = SettingsActionsFactory::make(shell, *updates_);

    settings_ = std::make_unique<SettingsWindowController>(
        *model_, env_.preferences, actions, SettingsEnvironment::live(env_.defaults));
    WelcomeView::Probes probes = WelcomeView::Probes::live(env_.defaults);
    // The welcome checks use the same accessibility object as the rest of the delegate, an
    // injected one when given.
    probes.accessibility = &accessibility();
    welcome_ = std::make_unique<WelcomeWindowController>(*model_, env_.preferences, actions,
                                                         env_.defaults, std::move(probes));
    // The notch window holds the open panel and its shadow on any page.
    welcome_->panelArea = [self]() -> std::optional<QRect> {
        if (!self || !self->controller_) {
            return std::nullopt;
        }
        // Rounded outwards to whole pixels: a frame at x 10.4 with width 100.2 gives a rect from
        // 10 to 111, width 101.
        return self->controller_->windowFrame().toAlignedRect();
    };
    model_->openSettingsHandler = act(&AppDelegate::openSettings);
}

// Both ways to the menu, the tray icon and the notch's context menu, share one StatusMenu and one
// action set.
void AppDelegate::installStatusItem() {
    const QPointer<AppDelegate> self(this);
    auto act = [self](void (AppDelegate::*method)()) {
        return [self, method] {
            if (self) {
                (self.data()->*method)();
            }
        };
    };
    StatusMenu::Actions actions;
    actions.togglePanel = act(&AppDelegate::togglePanel);
    actions.openPage = [self](NotchPage page) {
        if (self) {
            self->openPage(page);
        }
    };
    actions.openFullDiskAccess = act(&AppDelegate::openFullDiskAccess);
    actions.showStandby = act(&AppDelegate::showStandby);
    actions.openSettings = act(&AppDelegate::openSettings);
    actions.openSetup = act(&AppDelegate::openSetup);
    // The update item is offered only when the updates object reports that it runs; otherwise the
    // action stays empty.
    if (updates_ && updates_->isRunning()) {
        actions.checkForUpdates = act(&AppDelegate::checkForUpdates);
    }
    actions.about = act(&AppDelegate::about);
    actions.quit = act(&AppDelegate::quit);
    statusMenu_ = std::make_unique<StatusMenu>(std::move(actions));
    refreshMenuPages();
    // The settings and quit keys the menu shows work wherever the program has the keyboard.
    statusMenu_->lendKeysTo(controller_->panel());
    // The navigator learns the menu's keyed items so that their keys reach the menu from the
    // panel.
    controller_->navigator()->setMenuItems(statusMenu_->keyedItems());
    // The same menu from the notch: the way to it on a desktop without a tray.
    controller_->onContextMenu = [self](QPoint at) {
        if (self && self->statusMenu_ && !self->shutDown_) {
            self->statusMenu_->popup(at);
        }
    };
    // Asking the desktop for a tray takes a bus call and X round trips: not before the notch shows.
    controller_->afterFirstFrame([self] {
        if (self && self->statusMenu_ && !self->shutDown_) {
            self->statusMenu_->installTrayIcon();
        }
    });
}

// Called at start and after each pass that changes the pages, so the menu lists the panel's
// current pages.
void AppDelegate::refreshMenuPages() {
    if (statusMenu_ && state_) {
        statusMenu_->refreshPages(state_->pages());
    }
}

// Runs from startServices; it dereferences hotKeys_ and the navigator, so installHotKey must have
// run. The input monitor defaults to the shared raw X input one.
void AppDelegate::installStandby() {
    InputMonitor& input = env_.standbyInput ? *env_.standbyInput : XInputRawMonitor::shared();
    standby_ = std::make_unique<StandbyWindowController>(
        *model_, StandbyWindowController::Environment{env_.window.scheduler,
                                                      env_.window.clock,
                                                      env_.window.geometry.screens(),
                                                      input,
                                                      {},
                                                      env_.standbyShield});
    const QPointer<AppDelegate> self(this);
    standbyKeys_ = std::make_unique<StandbyKeys>(*controller_->navigator(), *hotKeys_, [self] {
        if (self) {
            self->applyHotKeys();
        }
    });
    // The dismissed screen gives its keys back, and the idle watcher decides afresh whether
    // standby is still due.
    standby_->onDismiss = [self] {
        if (self && self->idle_) {
            self->standbyKeys_->setScreenShows(false);
            self->idle_->evaluate();
        }
    };
    // Built after standby_, which is why onDismiss checks idle_.
    idle_ = std::make_unique<IdleWatcher>(env_.preferences.standby(), env_.window.scheduler,
                                          env_.window.clock, env_.idleProbes);
    idle_->onShow = [self](IdleWatcher::Reason reason) {
        if (!self || !self->standby_) {
            return;
        }
        qCInfo(Log::app()).noquote()
            << QStringLiteral("Экран ожидания: %1").arg(IdleWatcher::name(reason));
        // Goes through showStandbyScreen so that key handling follows the screen.
        self->showStandbyScreen(reason);
    };
    idle_->onHide = [self] {
        if (self && self->standby_) {
            self->standby_->hide();
            self->standbyKeys_->setScreenShows(false);
        }
    };
    idle_->start();
}

// Marks the screen as shown before it rises, then sets the mark to its real visibility, so a
// screen that did not appear does not keep the keys.
void AppDelegate::showStandbyScreen(IdleWatcher::Reason reason) {
    if (standby_ && standbyKeys_) {
        // Before the screen rises, so that no key pressed meanwhile finds them grabbed.
        standbyKeys_->setScreenShows(true);
        standby_->show(reason);
        standbyKeys_->setScreenShows(standby_->isVisible());
    }
}

void AppDelegate::rescheduleTick() {
    if (tick_ && !shutDown_) {
        tick_->reschedule();
    }
}

void AppDelegate::togglePanel() {
    if (controller_) {
        controller_->toggle();
    }
}

void AppDelegate::openPage(NotchPage page) {
    if (controller_) {
        controller_->show(page);
    }
}

// A standby asked for by hand counts as the idle reason.
void AppDelegate::showStandby() {
    showStandbyScreen(IdleWatcher::Reason::idle);
}

void AppDelegate::openSettings() {
    if (settings_) {
        settings_->show(SettingsTab::general);
    }
}

void AppDelegate::openSetup() {
    if (welcome_) {
        welcome_->show();
    }
}

void AppDelegate::checkForUpdates() {
    if (updates_) {
        updates_->checkForUpdates();
    }
}

// Only opens: an expanded panel is left as it is, unlike togglePanel.
void AppDelegate::showPanel() {
    if (controller_ && state_ && state_->mode() != NotchMode::expanded) {
        controller_->toggle();
    }
}

void AppDelegate::about() {
    AboutBox::run(env_.alerts);
}

// No settings location is given, so the alert points to none.
void AppDelegate::openFullDiskAccess() {
    // The desktop has no settings page for the notification database.
    FullDiskAccessAlert::run(env_.alerts, env_.workspace, std::nullopt);
}

// Does nothing before launch has built the model.
void AppDelegate::installFocusShortcuts() {
    if (!model_) {
        return;
    }
    // Made at its first use: finding the program's resources takes milliseconds the start
    // should not spend on a dialog that is seldom opened.
    if (!focusDialog_) {
        FocusControl* focus = &env_.focus;
        // An injected tool wins; otherwise a new shortcuts runner.
        std::shared_ptr<FocusControl::Runner> tool = env_.shortcutsTool;
        if (!tool) {
            tool = std::make_shared<FocusControl::ShortcutsRunner>();
        }
        focusDialog_ = std::make_unique<FocusShortcutsDialog>(env_.alerts, std::move(tool),
                                                              [focus] { focus->check(); });
    }
    // Shown with the shortcut names the model holds at this moment, not those at the dialog's
    // creation.
    focusDialog_->run(model_->notificationPreferences().focusShortcuts);
}

void AppDelegate::openCalendarAccess() {
    panes_.openCalendarAccess();
}

void AppDelegate::openRemindersAccess() {
    panes_.openRemindersAccess();
}

void AppDelegate::openMicrophoneAccess() {
    panes_.openMicrophoneAccess();
}

void AppDelegate::openAccessibilityAccess() {
    panes_.openAccessibilityAccess();
}

// An onQuit set by the host replaces the application quit.
void AppDelegate::quit() {
    if (onQuit) {
        run(onQuit);
    } else {
        QCoreApplication::quit();
    }
}

// The relaunch helper was given startInstance and quit at construction, so it can start a new
// instance and end this one.
void AppDelegate::restart() {
    relaunch_.request();
}

// Notes are flushed first, and the defaults are synced after.
void AppDelegate::flushPendingWrites() {
    if (switches_) {
        switches_->flushNotes();
    }
    env_.defaults.sync();
    // The settings' last write: changes it still cannot write go with the process.
    const DefaultsWriteStatus& settings = env_.defaults.writeStatus();
    if (settings.failed()) {
        // An error number of 0 is reported as EIO, so the log always names a system error.
        qCCritical(Log::app()).noquote()
            << QStringLiteral("Настройки не записаны и с концом работы потеряют несохранённое: %1")
                   .arg(FileProblem::systemText(settings.errorNumber() != 0 ? settings.errorNumber()
                                                                            : EIO));
    }
}

// Runs its work at most once, and only after a successful launch; before that it only sets the
// flag, so a later launch is not stopped but a start-up callback still sees it. The flag is set
// before the work so that callbacks fired while stopping, like rescheduleTick or applyHotKeys,
// already skip.
void AppDelegate::shutdown() {
    if (shutDown_ || !launched_) {
        shutDown_ = true;
        return;
    }
    shutDown_ = true;
    // First, in case the session gives the rest no time.
    flushPendingWrites();
    // A welcome window still waiting for its delay never appears.
    welcomeWork_.cancel();
    // A focus mode this run switched on goes off before the process ends.
    env_.focus.disableNow(false);
    // Each stop is guarded, since shutdown can run before startServices has built the standby
    // watcher.
    if (tick_) {
        tick_->stop();
    }
    if (chime_) {
        chime_->stop();
    }
    if (idle_) {
        idle_->stop();
    }
    if (switches_) {
        switches_->stopAll();
    }
    // Another instance may start right after this one: give the keys back now.
    if (hotKeys_) {
        hotKeys_->releaseAll();
    }
    if (controller_) {
        // The hover keys go off after the hot keys are released, leaving the panel with no key
        // bound.
        controller_->navigator()->disableHoverKeys();
    }
}

} // namespace quillmere
