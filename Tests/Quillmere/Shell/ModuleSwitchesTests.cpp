/*
 * Tests ModuleSwitches, which starts and stops module services as the preferences' module set
 * changes. A fake ModuleServices factory builds Recorder services that append verbs such as
 * "start" and "stop" to one shared Journal keyed by service name, so each test compares those
 * lists. The factory keeps non-owning pointers to the last calendar, reminders, mirror and shelf
 * it made, so tests can fire their callbacks. The shelf is a real ShelfController over a fake
 * pasteboard. The fixture counts the switches' callbacks to check how many passes ran.
 */
#include "QtPrinters.h"
#include "ShellFixture.h"

#include "FakePasteboard.h"
#include "NotchCore/CalendarKit/CalendarService.h"
#include "NotchCore/Media/MediaController.h"
#include "NotchCore/Media/NowPlayingInfo.h"
#include "NotchCore/Notifications/NotificationMirror.h"
#include "NotchCore/PlannerKit/ReminderService.h"
#include "NotchCore/Settings/Preferences.h"
#include "NotchCore/Shelf/ClipboardStore.h"
#include "NotchCore/Shelf/ShelfController.h"
#include "NotchCore/System/SystemController.h"
#include "NotchCore/System/SystemControls.h"
#include "NotchCore/Tools/TimerService.h"
#include "NotchUI/PageContent.h"
#include "NotchUI/Pages/ToolsPage.h"
#include "Quillmere/ModuleServices.h"
#include "Quillmere/ModuleSwitches.h"

#include <map>

using namespace quillmere;

namespace {

// What the fake services did, by module name: "start", "stop" and the like, in order.
using Journal = std::map<QString, QStringList>;

// Wraps any service base and overrides start() and stop() to log under the given name.
template <typename Base> class Recorder : public Base {
public:
    Recorder(Journal& journal, QString name) : journal_(journal), name_(std::move(name)) {}
    void start() override { journal_[name_] << QStringLiteral("start"); }
    void stop() override { journal_[name_] << QStringLiteral("stop"); }

protected:
    // Refers to FakeServices::journal, which must outlive every service made from it.
    Journal& journal_;
    QString name_;
};

class FakeSystem final : public Recorder<SystemController> {
public:
    using Recorder::Recorder;
    void recheckAccess() override { journal_[name_] << QStringLiteral("recheck"); }
};
class FakeCalendar final : public Recorder<CalendarService> {
public:
    using Recorder::Recorder;
    void recheck() override { journal_[name_] << QStringLiteral("recheck"); }
};
class FakeReminders final : public Recorder<ReminderService> {
public:
    using Recorder::Recorder;
    // Records nothing, so rechecks of reminders never show up in the journal.
    void recheck() override {}
    bool setCompleted(const QString& id, bool done) override {
        // Logs the id and flag; for id "t1" and true the entry is "complete t1 1", as
        // PlannerWiresTasksAndClearsEverythingWhenOff checks.
        journal_[name_] << QStringLiteral("complete %1 %2").arg(id).arg(done);
        // Reports success so taskCompleteHandler returns true.
        return true;
    }
};
class FakeMirror final : public Recorder<NotificationMirror> {
public:
    using Recorder::Recorder;
    void recheck() override {}
};

class FakeServices final : public ModuleServices {
public:
    // The scheduler and clock are kept only to build real shelves.
    FakeServices(Scheduler& scheduler, Clock& clock) : scheduler_(scheduler), clock_(clock) {}
    std::unique_ptr<MediaController> makeMedia(AppModel&) override {
        return std::make_unique<Recorder<MediaController>>(journal, QStringLiteral("media"));
    }
    std::unique_ptr<SystemController> makeSystem(AppModel&) override {
        return std::make_unique<FakeSystem>(journal, QStringLiteral("system"));
    }
    std::unique_ptr<CalendarService> makeCalendar() override {
        auto service = std::make_unique<FakeCalendar>(journal, QStringLiteral("calendar"));
        // Kept without ownership, since the unique_ptr goes to the caller; tests use it to call
        // onChange and onLeftOut.
        calendar = service.get();
        return service;
    }
    std::unique_ptr<ReminderService> makeReminders() override {
        auto service = std::make_unique<FakeReminders>(journal, QStringLiteral("reminders"));
        reminders = service.get();
        return service;
    }
    std::unique_ptr<ShelfController> makeShelf(AppModel& model) override {
        // A real controller, so isRunning, recordsClipboard and the clipboard's state reflect
        // actual shelf behaviour.
        auto service = std::make_unique<ShelfController>(
            model, std::make_unique<test::FakePasteboard>(), scheduler_, clock_);
        shelf = service.get();
        // Counts constructions, so a test can tell whether a repeated pass made a second shelf.
        ++shelvesMade;
        return service;
    }
    std::unique_ptr<NotificationMirror> makeNotifications() override {
        auto service = std::make_unique<FakeMirror>(journal, QStringLiteral("notifications"));
        mirror = service.get();
        return service;
    }

    Journal journal;
    FakeCalendar* calendar = nullptr;
    FakeReminders* reminders = nullptr;
    FakeMirror* mirror = nullptr;
    ShelfController* shelf = nullptr;
    int shelvesMade = 0;

private:
    Scheduler& scheduler_;
    Clock& clock_;
};

// Expected journals: still running, or started once and then stopped once.
const QStringList started{QStringLiteral("start")};
const QStringList startedAndStopped{QStringLiteral("start"), QStringLiteral("stop")};

class ModuleSwitchesTest : public test::ShellTest {
protected:
    ModuleSwitchesTest() {
        // Each callback feeds a counter or flag that the tests compare after a pass.
        switches.onPagesApplied = [this] { ++pagePasses; };
        switches.onPassEnd = [this] { ++passEnds; };
        switches.onNotificationAccessNeeded = [this](bool shown) { accessItemShown = shown; };
        switches.onNotificationStateApplied = [this] { ++stateChanges; };
    }

    // The new module set takes effect only when applyModules() runs a pass.
    void enable(std::initializer_list<NotchModule> modules) {
        preferences.setModules(ModuleSet(modules));
        switches.applyModules();
    }

    // Preferences start from the fixture's defaults, the same defaults the switches get.
    Preferences preferences{defaults};
    FakeServices services{scheduler, clock};
    // Declared after services and preferences, so it is built after them and destroyed before
    // them, while the services it holds can still write to the journal.
    ModuleSwitches switches{model, preferences, services, clock, defaults};
    int pagePasses = 0;
    int passEnds = 0;
    int stateChanges = 0;
    bool accessItemShown = false;
};

// Three passes over the same or a growing module set must start each service once and make one
// shelf.
TEST_F(ModuleSwitchesTest, RepeatedPassesKeepRunningServices) {
    enable({NotchModule::media, NotchModule::control, NotchModule::calendar, NotchModule::planner,
            NotchModule::shelf, NotchModule::notifications});
    // A pass with an unchanged module set.
    switches.applyModules();
    // Adding notes must not restart the services already running.
    enable({NotchModule::media, NotchModule::control, NotchModule::calendar, NotchModule::planner,
            NotchModule::shelf, NotchModule::notifications, NotchModule::notes});

    for (const char* name : {"media", "system", "calendar", "reminders", "notifications"}) {
        EXPECT_EQ(services.journal[QString::fromLatin1(name)], started) << name;
    }
    EXPECT_EQ(services.shelvesMade, 1);
    ASSERT_NE(services.shelf, nullptr);
    EXPECT_TRUE(services.shelf->isRunning());
    EXPECT_TRUE(services.shelf->clipboard().isRunning());
    // Two passes from enable() plus the direct applyModules() call make three.
    EXPECT_EQ(pagePasses, 3);
    EXPECT_EQ(passEnds, 3);
    EXPECT_EQ(state.pages(), preferences.pages());
}

TEST_F(ModuleSwitchesTest, CalendarServiceServesBothCalendarAndPlanner) {
    enable({NotchModule::calendar, NotchModule::planner});
    NotchEvent meeting;
    meeting.id = QStringLiteral("e");
    meeting.title = QStringLiteral("Встреча");
    meeting.start = clock.now() + 3600;
    // Firing the fake calendar's callbacks fills the model as the real service would.
    services.calendar->onChange({meeting});
    services.calendar->onLeftOut(4);
    ASSERT_EQ(model.events().size(), 1);
    EXPECT_EQ(model.eventsLeftOut(), 4);

    // With planner still on, the shared calendar service keeps running and the events stay.
    enable({NotchModule::planner});
    EXPECT_EQ(services.journal[QStringLiteral("calendar")], started);
    EXPECT_EQ(model.events().size(), 1);

    // Turning both modules off stops the service once and clears the events and the left-out
    // count.
    enable({});
    EXPECT_EQ(services.journal[QStringLiteral("calendar")], startedAndStopped);
    EXPECT_TRUE(model.events().isEmpty());
    EXPECT_EQ(model.eventsLeftOut(), 0);
}

TEST_F(ModuleSwitchesTest, ControlOffEndsKeepAwakeAndItsActivities) {
    enable({NotchModule::control});
    model.controls().toggleCaffeine();
    ASSERT_TRUE(model.controls().isCaffeineOn());
    PowerInfo power;
    power.percent = 50;
    power.isCharging = true;
    // A charging activity is presented so the test can see that turning control off takes it away.
    model.present(NotchActivity::charging(power));
    ASSERT_TRUE(model.activity());

    enable({});
    EXPECT_FALSE(model.controls().isCaffeineOn());
    // The fixture's machine must also see keep-awake end, not just the model.
    EXPECT_FALSE(machine->caffeine);
    EXPECT_FALSE(model.activity());
    EXPECT_EQ(services.journal[QStringLiteral("system")], startedAndStopped);
}

TEST_F(ModuleSwitchesTest, MediaOffShowsThePlaceholder) {
    enable({NotchModule::media});
    model.modifyNowPlaying([](NowPlayingInfo& info) { info.title = QStringLiteral("Песня"); });
    enable({});
    EXPECT_EQ(model.nowPlaying(), NowPlayingInfo::placeholder());
}

TEST_F(ModuleSwitchesTest, NotificationStateDrivesTheAccessItemAndResetsWhenOff) {
    enable({NotchModule::notifications});
    // needsAccess shows the access item and counts as one applied state change.
    services.mirror->onStateChange(NotificationService::State::needsAccess());
    EXPECT_TRUE(accessItemShown);
    EXPECT_EQ(stateChanges, 1);
    services.mirror->onStateChange(NotificationService::State::running());
    EXPECT_FALSE(accessItemShown);
    services.mirror->onStateChange(NotificationService::State::needsAccess());

    const int endsBefore = passEnds;
    enable({});
    EXPECT_FALSE(accessItemShown);
    EXPECT_EQ(model.notificationState(), NotificationService::State::idle());
    EXPECT_EQ(passEnds, endsBefore + 1) << "the focus hold follows at the end of the pass";
}

TEST_F(ModuleSwitchesTest, ToolsOffStopsTheTimerAndOnStartsNothing) {
    enable({NotchModule::tools});
    // A running timer lets the test check that turning tools off stops it.
    model.timers().start(60);
    enable({});
    EXPECT_FALSE(model.timers().isActive());
    // Turning tools back on must leave the stopped timer idle.
    enable({NotchModule::tools});
    EXPECT_FALSE(model.timers().isActive());
}

TEST_F(ModuleSwitchesTest, ToolsOnShowsTheToolsPageAndOffTakesItAway) {
    enable({NotchModule::tools});
    EXPECT_TRUE(switches.isToolsOn());
    {
        PageContent content(model, NotchPage::tools);
        EXPECT_NE(qobject_cast<ToolsPage*>(content.view()), nullptr);
    }
    enable({});
    EXPECT_FALSE(switches.isToolsOn());
    PageContent content(model, NotchPage::tools);
    EXPECT_EQ(content.view(), nullptr);
}

TEST_F(ModuleSwitchesTest, PlannerWiresTasksAndClearsEverythingWhenOff) {
    enable({NotchModule::planner});
    ASSERT_TRUE(model.taskCompleteHandler);
    // The handler reaches FakeReminders::setCompleted, which logs the call.
    EXPECT_TRUE(model.taskCompleteHandler(QStringLiteral("t1"), true));
    EXPECT_TRUE(
        services.journal[QStringLiteral("reminders")].contains(QStringLiteral("complete t1 1")));
    ASSERT_TRUE(model.focusBlocksHandler);

    NotchTask task;
    task.id = QStringLiteral("t2");
    task.title = QStringLiteral("Задача");
    services.reminders->onChange({task});
    services.reminders->onAccess(ReminderAccess::granted);
    services.reminders->onLeftOut(2);
    EXPECT_EQ(model.tasks().size(), 1);
    EXPECT_EQ(model.tasksLeftOut(), 2);
    EXPECT_EQ(model.reminderAccess(), ReminderAccess::granted);

    enable({});
    EXPECT_FALSE(model.taskCompleteHandler);
    EXPECT_FALSE(model.focusBlocksHandler);
    EXPECT_TRUE(model.tasks().isEmpty());
    EXPECT_EQ(model.tasksLeftOut(), 0);
    EXPECT_TRUE(model.focusBlocks().isEmpty());
}

TEST_F(ModuleSwitchesTest, ClipboardTabReachesTheRunningShelf) {
    enable({NotchModule::shelf});
    // Only the files tab is enabled, and applyTabs() applies it without a module pass.
    preferences.setTabs({ModuleTab::files});
    switches.applyTabs();
    ASSERT_NE(services.shelf, nullptr);
    EXPECT_FALSE(services.shelf->recordsClipboard());
    EXPECT_FALSE(services.shelf->clipboard().isRunning());
    EXPECT_EQ(model.enabledTabs(), TabSet{ModuleTab::files});
}

TEST_F(ModuleSwitchesTest, RecheckReachesOnlyRunningServices) {
    enable({NotchModule::calendar, NotchModule::control});
    // Notifications is off, so its journal stays empty; the map's operator[] yields an empty list
    // for a name never logged.
    switches.recheckAccess();
    EXPECT_EQ(services.journal[QStringLiteral("calendar")].last(), QStringLiteral("recheck"));
    EXPECT_EQ(services.journal[QStringLiteral("system")].last(), QStringLiteral("recheck"));
    EXPECT_TRUE(services.journal[QStringLiteral("notifications")].isEmpty());
}

} // namespace
