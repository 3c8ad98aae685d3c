/*
 * Drives AppDelegate through launch, shutdown, restart, standby and its menu actions, with fakes
 * in place of the system: a manual clock and scheduler, settings held in memory, one fake screen,
 * a fake key grabber, focus control, input shield, alert runner and workspace opener.
 * AppDelegateTest builds the fakes as members and hands them to the delegate through
 * environment(). Each test therefore steers the delegate and reads what it did from the same
 * objects. launch() pumps real events, for up to 20 seconds, until the notch's first frame, which
 * the modules' services wait for. Timed behaviour moves forward by advancing the fake scheduler; a
 * few tests show real windows and wait for them.
 */
#include "CategoryLog.h"
#include "FakeFocusControl.h"
#include "FakeInputShield.h"
#include "FakeScheduler.h"
#include "FakeSystemBridge.h"
#include "LastWriteCases.h"
#include "ManualClock.h"
#include "QtPrinters.h"
#include "QuietLoadSource.h"
#include "RecordingSoundPlayer.h"
#include "WaitFor.h"

#include "../../NotchCore/Geometry/FakeScreenProvider.h"
#include "../../NotchCore/Input/FakeHotKeyGrabber.h"
#include "../../NotchUI/Navigation/FakePointerMonitor.h"
#include "../ShellAlerts/FakeAlertRunner.h"
#include "../ShellAlerts/FakeWorkspaceOpener.h"

#include "NotchCore/Geometry/NotchGeometry.h"
#include "NotchCore/Input/SilentHapticFeedback.h"
#include "NotchCore/Media/MediaController.h"
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/Settings/Preferences.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/State/NotchState.h"
#include "NotchCore/Support/FileProblem.h"
#include "NotchCore/Support/InotifyHub.h"
#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/MemoryDefaultsStore.h"
#include "NotchCore/System/HotKeyCenter.h"
#include "NotchCore/System/KeyCode.h"
#include "NotchCore/System/LoadSource.h"
#include "NotchCore/System/SystemAppearance.h"
#include "NotchCore/System/SystemControls.h"
#include "NotchUI/Input/NotchNavigator.h"
#include "NotchUI/NotchPanel.h"
#include "NotchUI/Settings/SettingsWindowController.h"
#include "NotchUI/Setup/WelcomeWindowController.h"
#include "NotchUI/Standby/StandbyWindowController.h"
#include "Quillmere/AppDelegate.h"
#include "Quillmere/ModuleServices.h"
#include "Quillmere/ModuleSwitches.h"
#include "Quillmere/StatusMenu.h"
#include "Quillmere/TickTimer.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QTest>
#include <QWidget>

#include "NoModuleServices.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace quillmere;

namespace {

// Stands in for the desktop's light or dark setting: set() changes the value and announces it, as
// the desktop would, and rechecks counts how often the program asked again.
class FakeSystemAppearance final : public SystemAppearance {
public:
    bool isDark() const override { return dark; }
    void recheck() override { ++rechecks; }
    void set(bool value) {
        dark = value;
        emit isDarkChanged();
    }
    bool dark = false;
    int rechecks = 0;
};

// Adds one to a shared counter on start and takes one off on stop, so services.running tells how
// many media controllers run now: 1 after launch, 0 after shutdown or with media switched off.
class CountingMedia final : public MediaController {
public:
    explicit CountingMedia(int& running) : running_(running) {}
    void start() override { ++running_; }
    void stop() override { --running_; }

private:
    // Refers into MediaOnlyServices, so the controller must not outlive those services.
    int& running_;
};

// Replaces only the media controller; every other service comes from NoModuleServices as it
// stands.
class MediaOnlyServices final : public test::NoModuleServices {
public:
    std::unique_ptr<MediaController> makeMedia(AppModel&) override {
        return std::make_unique<CountingMedia>(running);
    }
    int running = 0;
};

class AppDelegateTest : public ::testing::Test {
protected:
    // One 1512x982 screen whose usable area starts 32 pixels down, with the pointer at (700, 600).
    // The launch test expects the notch centred at x 756, half of 1512.
    AppDelegateTest() {
        screens.screenList = {
            {QStringLiteral("main"), QRectF(0, 0, 1512, 982), QRectF(0, 32, 1512, 950)}};
        screens.pointer = QPointF(700, 600);
    }

    // Built fresh on each call, but every seam refers to the fixture's members, so each delegate
    // shares the same fakes. The idle probe reads idleSeconds when it is called, so a test sets
    // that value and advances the scheduler. Starting a program only records its name in started
    // and reports success.
    AppDelegate::Environment environment() {
        AppDelegate::Environment env{
            preferences,
            defaults,
            NotchWindowController::Environment{appearance, scheduler, clock, geometry, pointer,
                                               hotKeys, haptics},
            sounds.player,
            services,
            focus,
            [] { return std::make_shared<test::QuietLoadSource>(); },
            [] { return std::make_unique<test::FakeSystemBridge>(); },
            [] { return QSet<SystemHotKeys::Assignment>(); },
            {[this]() -> std::optional<double> { return idleSeconds; }, {}, {}, {}, {}},
            &systemLook,
            workspace,
            alerts,
            {},
            [this](const QString& program) {
                started.append(program);
                return true;
            },
            {}};
        // Set by name once the aggregate is built.
        env.standbyShield = &standbyShield;
        return env;
    }

    AppDelegate& launch() { return launch(environment()); }
    AppDelegate& launch(AppDelegate::Environment env) {
        // The new delegate is built before the old one, if any, is destroyed.
        delegate = std::make_unique<AppDelegate>(std::move(env));
        // Only counted: the test process itself goes on.
        delegate->onQuit = [this] { ++quits; };
        delegate->launch();
        // The modules' services start once the notch's first frame is on screen.
        QElapsedTimer waited;
        waited.start();
        // Stops waiting for a delegate that shut down, one without a controller, or after 20
        // seconds, so a failed launch returns at once.
        while (!delegate->isShutDown() && delegate->controller() &&
               !delegate->controller()->hasShownFirstFrame() && waited.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        // One more pass delivers what the first frame set off.
        QCoreApplication::processEvents();
        return *delegate;
    }

    // Hidden items do not count: the visible ones must match state()->pages().
    QStringList visiblePageItems() const {
        QStringList titles;
        for (QAction* item : delegate->statusMenu()->pageItems()) {
            if (item->isVisible()) {
                titles << item->text();
            }
        }
        return titles;
    }

    test::ManualClock clock{700'000'000};
    test::FakeScheduler scheduler{clock};
    MemoryDefaultsStore defaults;
    // Declared after defaults, which they use. Members are built in declaration order, so moving
    // these above defaults would hand them a store not yet built; the same holds for geometry,
    // hotKeys and the rest below.
    Preferences preferences{defaults};
    Appearance appearance{defaults};
    test::FakeScreenProvider screens;
    NotchGeometry geometry{screens, appearance};
    test::FakePointerMonitor pointer;
    test::FakeHotKeyGrabber grabber;
    HotKeyCenter hotKeys{grabber};
    SilentHapticFeedback haptics;
    test::RecordingSoundPlayer sounds;
    MediaOnlyServices services;
    test::FakeFocusControl focus;
    FakeSystemAppearance systemLook;
    // 0 reads as a user at the keyboard; the standby tests set 4000 to bring the standby screen
    // up.
    std::optional<double> idleSeconds = 0;
    test::FakeWorkspaceOpener workspace;
    test::FakeAlertRunner alerts;
    test::FakeInputShield standbyShield;
    QStringList started;
    int quits = 0;
    // Declared last, so it is destroyed first, while the fakes it refers to still exist.
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(AppDelegateTest, LaunchBuildsTheWindowTheMenuAndTheModules) {
    AppDelegate& app = launch();
    ASSERT_NE(app.controller(), nullptr);
    // 1512 / 2 = 756: the notch sits centred on the screen.
    EXPECT_EQ(app.state()->metrics().notchRect.center().x(), 756);
    EXPECT_EQ(app.state()->pages(), preferences.pages());
    EXPECT_EQ(visiblePageItems().size(), preferences.pages().size());
    // Exactly one media controller started.
    EXPECT_EQ(services.running, 1);
    // Closed with nothing to show: the slow tick.
    EXPECT_EQ(app.tickTimer()->currentInterval(), TickTimer::Tick::idle);
    EXPECT_EQ(focus.checks, 1);
    EXPECT_TRUE(app.idle()->isRunning());
    EXPECT_NE(app.settings(), nullptr);
    EXPECT_NE(app.welcome(), nullptr);
}

// The first pixels of the notch never wait for the modules' services: they start right after.
TEST_F(AppDelegateTest, ModulesStartOnceTheFirstFrameIsOnScreen) {
    // Built and launched by hand, without launch()'s wait, to look at the delegate before its
    // first frame.
    delegate = std::make_unique<AppDelegate>(environment());
    delegate->launch();
    EXPECT_EQ(services.running, 0);
    EXPECT_EQ(delegate->idle(), nullptr);
    EXPECT_EQ(focus.checks, 0) << "the focus check runs a process of its own";
    for (QAction* item : delegate->statusMenu()->pageItems()) {
        EXPECT_TRUE(item->icon().isNull()) << "menu symbols are drawn once the menu can be seen";
    }
    QElapsedTimer waited;
    waited.start();
    // services.running becomes 1 once the first frame's work runs; the loop gives up after 20
    // seconds.
    while (services.running == 0 && waited.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    EXPECT_TRUE(delegate->controller()->hasShownFirstFrame());
    EXPECT_EQ(services.running, 1);
    EXPECT_TRUE(delegate->idle()->isRunning());
    EXPECT_EQ(focus.checks, 1);
}

TEST_F(AppDelegateTest, WelcomeWindowOpensLaterOnlyWhileSetupIsToDo) {
    for (bool shows : {true, false}) {
        SCOPED_TRACE(shows);
        preferences.setShowsSetup(shows);
        AppDelegate& app = launch();
        // Just short of welcomeDelay nothing shows; 0.02 later the delay is 0.01 past.
        scheduler.advance(AppDelegate::welcomeDelay - 0.01);
        EXPECT_EQ(app.welcome()->window(), nullptr);
        scheduler.advance(0.02);
        EXPECT_EQ(app.welcome()->window() != nullptr, shows);
        // Destroyed before the next pass, so two delegates never live at once.
        delegate.reset();
    }
}

TEST_F(AppDelegateTest, LayoutChangesReachTheWindowAndTheTick) {
    AppDelegate& app = launch();
    const QRectF closed = app.controller()->activeRect();
    // Opening changes the active rect and raises the tick to visible; closing lowers it to idle
    // again.
    app.togglePanel();
    EXPECT_EQ(app.state()->mode(), NotchMode::expanded);
    EXPECT_NE(app.controller()->activeRect(), closed);
    EXPECT_EQ(app.tickTimer()->currentInterval(), TickTimer::Tick::visible);
    app.togglePanel();
    EXPECT_EQ(app.tickTimer()->currentInterval(), TickTimer::Tick::idle);
}

TEST_F(AppDelegateTest, MenuPageItemOpensThePanelOnThatPage) {
    AppDelegate& app = launch();
    app.openPage(NotchPage::tools);
    EXPECT_EQ(app.state()->mode(), NotchMode::expanded);
    EXPECT_EQ(app.state()->page(), NotchPage::tools);
}

TEST_F(AppDelegateTest, ModuleChangesRunTheModulePass) {
    AppDelegate& app = launch();
    ModuleSet modules = preferences.modules();
    // With media and tools out, the counting controller is stopped: running drops from 1 to 0.
    modules.erase(NotchModule::media);
    modules.erase(NotchModule::tools);
    preferences.setModules(modules);
    EXPECT_EQ(services.running, 0);
    EXPECT_FALSE(app.state()->pages().contains(NotchPage::player));
    EXPECT_EQ(visiblePageItems().size(), app.state()->pages().size());
    // An empty module set hides every page item.
    preferences.setModules({});
    EXPECT_TRUE(visiblePageItems().isEmpty());
}

TEST_F(AppDelegateTest, DarkFlagFollowsTheDesktop) {
    // Set before launch, without a signal: the delegate must read the value at start, not only
    // when it changes.
    systemLook.dark = true;
    launch();
    EXPECT_TRUE(appearance.systemIsDark());
    systemLook.set(false);
    EXPECT_FALSE(appearance.systemIsDark());
    systemLook.set(true);
    EXPECT_TRUE(appearance.systemIsDark());
}

// The theme tile writes the desktop's setting, which not every desktop announces: the desktop is
// asked again after each press that took.
TEST_F(AppDelegateTest, TheThemeTileMakesTheDesktopLookBeAskedAgain) {
    AppDelegate& app = launch();
    const int before = systemLook.rechecks;
    app.model()->controls().toggleAppearance();
    EXPECT_EQ(systemLook.rechecks, before + 1);
    app.model()->controls().toggleAppearance();
    EXPECT_EQ(systemLook.rechecks, before + 2);
}

TEST_F(AppDelegateTest, PanelKeyTogglesThePanel) {
    appearance.setHotKey(HotKeyCombo{45, HotKeyCombo::option | HotKeyCombo::command});
    AppDelegate& app = launch();
    // press returns false when nothing holds the combination, so this also proves the key was
    // grabbed at launch.
    ASSERT_TRUE(grabber.press(45, HotKeyCombo::option | HotKeyCombo::command));
    EXPECT_EQ(app.state()->mode(), NotchMode::expanded);
}

TEST_F(AppDelegateTest, SwitchingStandbyOffHidesTheScreenItShowed) {
    StandbyPreferences standby = preferences.standby();
    standby.isEnabled = true;
    preferences.setStandby(standby);
    AppDelegate& app = launch();
    // 4000 idle seconds, seen at the next poll, bring the standby screen up.
    idleSeconds = 4000;
    scheduler.advance(IdleWatcher::pollInterval);
    EXPECT_TRUE(app.standby()->isVisible());
    standby.isEnabled = false;
    // Switching standby off while it shows takes it down at once, without waiting for another
    // poll.
    preferences.setStandby(standby);
    EXPECT_FALSE(app.standby()->isVisible());
}

TEST_F(AppDelegateTest, StandbyFromTheMenuCoversTheScreenUntilInput) {
    AppDelegate& app = launch();
    app.showStandby();
    ASSERT_TRUE(app.standby()->isVisible());
    // Asked for by the user, who is at the keyboard: a key must end it too.
    EXPECT_TRUE(standbyShield.up);
    // The press alone ends standby; after the release the shield is down too.
    standbyShield.press();
    EXPECT_FALSE(app.standby()->isVisible());
    standbyShield.letGo();
    EXPECT_FALSE(standbyShield.up);
}

// The program's keys grabbed on the root would win over the standby screen's own, and act on the
// panel it hides: they are let go while it shows, however it came, and come back as it ends.
TEST_F(AppDelegateTest, TheProgramsKeysAreLetGoWhileTheStandbyScreenShows) {
    constexpr quint32 panelKeyModifiers = HotKeyCombo::option | HotKeyCombo::command;
    appearance.setHotKey(HotKeyCombo{45, panelKeyModifiers});
    StandbyPreferences standby = preferences.standby();
    standby.isEnabled = true;
    preferences.setStandby(standby);
    AppDelegate& app = launch();
    // Both ways in: from the menu, ended by a key on the shield; and by idleness, ended once the
    // idle watcher, polling at its shown interval, sees input.
    const struct {
        const char* name;
        std::function<void()> come;
        std::function<void()> end;
    } ways[] = {
        {"from the menu, ended by a key", [&] { app.showStandby(); },
         [&] {
             standbyShield.press();
             standbyShield.letGo();
         }},
        {"by idleness, ended by the idle watcher",
         [&] {
             idleSeconds = 4000;
             scheduler.advance(IdleWatcher::pollInterval);
         },
         [&] {
             idleSeconds = 0;
             scheduler.advance(IdleWatcher::shownPollInterval);
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        // The open panel on the calendar page holds Escape as well as the panel key; both must be
        // let go under standby and be back after it.
        app.openPage(NotchPage::calendar);
        ASSERT_TRUE(grabber.holds(KeyCode::escape));
        ASSERT_TRUE(grabber.holds(45, panelKeyModifiers));
        way.come();
        ASSERT_TRUE(app.standby()->isVisible());
        EXPECT_FALSE(grabber.holds(KeyCode::escape));
        EXPECT_FALSE(grabber.holds(KeyCode::leftArrow));
        EXPECT_FALSE(grabber.holds(45, panelKeyModifiers));
        // The settings' pass while it shows takes none again.
        app.switches()->onPassEnd();
        EXPECT_FALSE(grabber.holds(45, panelKeyModifiers));

        way.end();
        ASSERT_FALSE(app.standby()->isVisible());
        // Standby ends with the panel as it was: open, and on the same page.
        EXPECT_EQ(app.state()->mode(), NotchMode::expanded);
        EXPECT_EQ(app.state()->page(), NotchPage::calendar);
        EXPECT_TRUE(grabber.holds(KeyCode::escape));
        EXPECT_TRUE(grabber.holds(45, panelKeyModifiers));
        // The panel key works again and closes the panel, so the next pass opens it from closed
        // with openPage.
        ASSERT_TRUE(grabber.press(45, panelKeyModifiers));
        EXPECT_EQ(app.state()->mode(), NotchMode::closed);
    }
}

TEST_F(AppDelegateTest, SettingsFromThePanelAlwaysShowTheGeneralTab) {
    AppDelegate& app = launch();
    // Whatever tab was shown last, the panel's way in opens the general tab.
    app.settings()->show(SettingsTab::voice);
    app.model()->openSettings();
    EXPECT_EQ(app.settings()->currentTab(), SettingsTab::general);
}

TEST_F(AppDelegateTest, ShutdownReleasesTheFocusAndTheKeysOnce) {
    appearance.setHotKey(HotKeyCombo{45, HotKeyCombo::option | HotKeyCombo::command});
    AppDelegate& app = launch();
    // Held, so that shutdown has something to release.
    focus.holding = true;
    app.shutdown();
    EXPECT_EQ(focus.quitDisables, 1);
    EXPECT_FALSE(focus.holding);
    EXPECT_TRUE(grabber.grabbed.isEmpty());
    EXPECT_FALSE(app.tickTimer()->isRunning());
    EXPECT_EQ(services.running, 0);
    // A second shutdown releases nothing again: quitDisables stays 1.
    app.shutdown();
    EXPECT_EQ(focus.quitDisables, 1);
}

// The program ends while the disk refuses the settings: one last write is tried, and changes it
// still cannot write are said in the log, once however often the end is asked for; nothing is said
// where that write goes through.
TEST_F(AppDelegateTest, SettingsTheLastWriteCannotWriteAreSaidOnce) {
    for (const test::LastWriteCase& c : test::lastWriteCases) {
        SCOPED_TRACE(c.name);
        AppDelegate& app = launch();
        // Writes fail first, so the unsaved value stays pending; the last write is then let work
        // or fail as the case says.
        defaults.setWritesFail(true);
        defaults.setValue(QStringLiteral("test.unsaved"), 1);
        ASSERT_TRUE(defaults.writeStatus().failed());
        defaults.setWritesFail(!c.lastWriteWorks);
        test::CategoryLog log("com.orvak.notch.app");
        app.shutdown();
        app.shutdown();
        // The message, ending in the system's text for ENOSPC, must appear exactly c.told times
        // across the two shutdowns.
        EXPECT_EQ(log.count(QStringLiteral("Настройки не записаны и с концом работы потеряют "
                                           "несохранённое: ") +
                            FileProblem::systemText(ENOSPC)),
                  c.told)
            << log.messages().join('\n').toStdString();
    }
}

TEST_F(AppDelegateTest, RestartQuitsFirstAndStartsTheNewInstanceAfterShutdown) {
    AppDelegate& app = launch();
    app.restart();
    // restart asks for the quit first and starts nothing yet. The new instance starts only after
    // shutdown, when relaunch().finish() runs the start callback once.
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(started.isEmpty());
    app.shutdown();
    EXPECT_TRUE(app.relaunch().finish());
    EXPECT_EQ(started.size(), 1);
}

TEST_F(AppDelegateTest, MenuAlertsAndTheFocusDialogRunThroughTheAlertRunner) {
    AppDelegate& app = launch();
    app.about();
    app.openFullDiskAccess();
    app.installFocusShortcuts();
    // about, full disk access and the focus shortcuts each show one alert, in that order.
    ASSERT_EQ(alerts.shown.size(), 3);
    EXPECT_EQ(alerts.shown[0].message, QStringLiteral("Quillmere"));
    // No settings page for the notification database here: only "Позже".
    EXPECT_EQ(alerts.shown[1].buttons, QStringList{QStringLiteral("Позже")});
    EXPECT_TRUE(workspace.opened.isEmpty());
}

TEST_F(AppDelegateTest, SecondStartShowsThePanelButNeverClosesIt) {
    AppDelegate& app = launch();
    // showPanel only opens: a second call leaves the panel expanded, where togglePanel would close
    // it.
    app.showPanel();
    EXPECT_EQ(app.state()->mode(), NotchMode::expanded);
    app.showPanel();
    EXPECT_EQ(app.state()->mode(), NotchMode::expanded);
}

TEST_F(AppDelegateTest, LinksOpenWithTheDesktop) {
    AppDelegate& app = launch();
    app.model()->open(QUrl(QStringLiteral("https://example.org/a")));
    EXPECT_EQ(workspace.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/a"))});
}

} // namespace

// A part the delegate cannot run without is refused at launch, by name, before anything is
// built: never a null that crashes once a pane first uses it.
TEST_F(AppDelegateTest, LaunchRefusesAnEnvironmentMissingARequiredSeam) {
    // Each case takes one required seam away, or, for loadSource(), keeps the factory but makes it
    // return null.
    const struct {
        const char* name;
        std::function<void(AppDelegate::Environment&)> strip;
    } cases[] = {
        {"loadSource", [](AppDelegate::Environment& env) { env.loadSource = {}; }},
        {"loadSource()",
         [](AppDelegate::Environment& env) {
             env.loadSource = [] { return std::shared_ptr<LoadSource>(); };
         }},
        {"systemKeys", [](AppDelegate::Environment& env) { env.systemKeys = {}; }},
        {"idleProbes.idleSeconds",
         [](AppDelegate::Environment& env) { env.idleProbes.idleSeconds = {}; }},
        {"startInstance", [](AppDelegate::Environment& env) { env.startInstance = {}; }},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.name);
        AppDelegate::Environment env = environment();
        one.strip(env);
        test::CategoryLog log(Log::app().categoryName());
        // Built on the stack for each case: launch reports false, and neither controller nor model
        // is built.
        AppDelegate refused(std::move(env));
        EXPECT_FALSE(refused.launch());
        EXPECT_FALSE(refused.isLaunched());
        EXPECT_EQ(refused.controller(), nullptr);
        EXPECT_EQ(refused.model(), nullptr);
        // One line of refusal, and the missing seam's name said once.
        EXPECT_EQ(log.count(QStringLiteral("Запуск невозможен")), 1)
            << log.messages().join('\n').toStdString();
        EXPECT_EQ(log.count(QString::fromLatin1(one.name)), 1)
            << log.messages().join('\n').toStdString();
        // shutdown on a delegate that never launched must go through.
        refused.shutdown();
    }
    // The fixture's own environment lacks nothing, so each refusal above comes from the one seam
    // taken away.
    EXPECT_TRUE(environment().missingSeams().isEmpty());
}

TEST_F(AppDelegateTest, LiveEnvironmentFillsEverySeam) {
    // The live services keep it: it stays for the process.
    static InotifyHub inotify;
    // The real environment must pass the same check of seams that the stripped ones above fail.
    const AppDelegate::Environment live = AppDelegate::Environment::live(true, inotify);
    EXPECT_EQ(live.missingSeams(), QStringList());
    ASSERT_TRUE(live.loadSource);
    const std::shared_ptr<LoadSource> load = live.loadSource();
    ASSERT_NE(load, nullptr);
    EXPECT_TRUE(load->memory().has_value()) << "the machine's own figures";
    EXPECT_NE(live.standbyInput, nullptr);
    EXPECT_NE(live.standbyShield, nullptr);
    EXPECT_NE(live.accessibility, nullptr);
    EXPECT_TRUE(live.loginItemRegistered);
}

// Without a tray the notch is the way to the menu: its right button, and the Menu key while the
// open panel has the keys, open the tray's own menu.
TEST_F(AppDelegateTest, TheNotchOpensTheTrayMenuOnItsRightButtonAndTheMenuKey) {
    AppDelegate& app = launch();
    QMenu* menu = app.statusMenu()->menu();
    NotchContainerView* view = app.controller()->container();
    // The notch's centre and a point 400 pixels to its right on the same row, both in the view's
    // coordinates.
    const QPoint onNotch = app.controller()->activeRect().center().toPoint();
    const QPoint beside(onNotch.x() + 400, onNotch.y());

    QContextMenuEvent outside(QContextMenuEvent::Mouse, beside, view->mapToGlobal(beside));
    QCoreApplication::sendEvent(view, &outside);
    QCoreApplication::processEvents();
    EXPECT_FALSE(menu->isVisible()) << "beside the notch the click is the desktop's";

    QContextMenuEvent right(QContextMenuEvent::Mouse, onNotch, view->mapToGlobal(onNotch));
    QCoreApplication::sendEvent(view, &right);
    QCoreApplication::processEvents();
    EXPECT_TRUE(menu->isVisible()) << "the right button on the notch";
    menu->hide();

    QKeyEvent menuKey(QEvent::KeyPress, Qt::Key_Menu, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &menuKey);
    QCoreApplication::processEvents();
    EXPECT_TRUE(menu->isVisible()) << "the Menu key on the focused panel";
    menu->hide();

    // The open panel takes its keys while the pointer is on it: Menu is one of them.
    EXPECT_FALSE(grabber.holds(KeyCode::menu));
    app.togglePanel();
    // Hover keys are what the pointer on the open panel turns on; here they are turned on
    // directly.
    app.controller()->navigator()->enableHoverKeys();
    ASSERT_TRUE(grabber.press(KeyCode::menu));
    QCoreApplication::processEvents();
    EXPECT_TRUE(menu->isVisible());
    // The menu that opens is the tray's own, told by the text of its first item.
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("Показать панель"));
    menu->hide();
    app.controller()->navigator()->disableHoverKeys();
    EXPECT_FALSE(grabber.holds(KeyCode::menu)) << "given back with the panel's other keys";
}

// The settings and quit keys the menu shows work wherever the program has the keyboard: over
// its open menu, in its windows and, by the panel's own keys, over the open panel.
TEST_F(AppDelegateTest, TheMenusSettingsAndQuitKeysWorkWhereTheProgramHasTheKeyboard) {
    AppDelegate& app = launch();
    QMenu* menu = app.statusMenu()->menu();
    // The settings count as shown only while their window exists and is visible.
    const auto settingsShown = [&] {
        return app.settings()->window() && app.settings()->window()->isVisible();
    };
    const auto closeSettings = [&] {
        if (app.settings()->window()) {
            app.settings()->window()->close();
        }
        QCoreApplication::processEvents();
    };
    // The keys pressed where the menu, a window or the open panel has the keyboard.
    const struct {
        const char* name;
        std::function<void(Qt::Key)> press;
    } places[] = {
        {"the open menu",
         [&](Qt::Key key) {
             app.statusMenu()->popup(QPoint(700, 40));
             ASSERT_TRUE(QTest::qWaitForWindowExposed(menu, 20000));
             // QTest::keyClick sends the key with Ctrl straight to the menu widget.
             QTest::keyClick(menu, key, Qt::ControlModifier);
             EXPECT_FALSE(menu->isVisible()) << "the key chooses the item: the menu goes";
         }},
        {"the welcome window",
         [&](Qt::Key key) {
             app.welcome()->show();
             QWidget* window = app.welcome()->window();
             ASSERT_TRUE(QTest::qWaitForWindowActive(window, 20000));
             QTest::keyClick(window, key, Qt::ControlModifier);
             // Closed again, so the next press starts without a welcome window.
             app.welcome()->close();
         }},
        {"the settings window",
         [&](Qt::Key key) {
             app.settings()->show(SettingsTab::general);
             QWidget* window = app.settings()->window();
             ASSERT_TRUE(QTest::qWaitForWindowActive(window, 20000));
             QTest::keyClick(window, key, Qt::ControlModifier);
         }},
        {"the open panel",
         [&](Qt::Key key) {
             if (app.state()->mode() != NotchMode::expanded) {
                 app.togglePanel();
             }
             app.controller()->navigator()->enableHoverKeys();
             // The panel's keys are grabbed by key code, not by Qt key: the code maps Q to 12 and
             // every other key, comma here, to 43.
             const quint32 code = key == Qt::Key_Q ? 12 : 43;
             ASSERT_TRUE(grabber.press(code, HotKeyCombo::control)) << "the key is not held";
             QCoreApplication::processEvents();
             app.controller()->navigator()->disableHoverKeys();
             EXPECT_FALSE(grabber.holds(code, HotKeyCombo::control)) << "given back";
         }},
    };
    for (const auto& place : places) {
        SCOPED_TRACE(place.name);
        // Each place starts with the settings closed: Ctrl+, must open them, then Ctrl+Q must add
        // exactly one quit.
        closeSettings();
        ASSERT_FALSE(settingsShown());
        place.press(Qt::Key_Comma);
        QCoreApplication::processEvents();
        EXPECT_TRUE(settingsShown()) << "Ctrl+, opens the settings";
        closeSettings();
        const int before = quits;
        place.press(Qt::Key_Q);
        QCoreApplication::processEvents();
        EXPECT_EQ(quits, before + 1) << "Ctrl+Q quits";
    }
}
