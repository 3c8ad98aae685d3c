/*
 * Checks AppModel's starting values and its publishing rules. A set emits the property's change
 * signal only when it brings a different value, while an in-place modify edit always emits. A
 * table of Property rows lets one test walk every simple property the same way. Further tests
 * follow notification preferences through the settings store and their handler, the tools tab into
 * the load monitor, presented activities, and the TimerService callbacks that feed the timer
 * activity and the panel mode, all driven by the fixture's scheduler and clock.
 */
#include "ModelFixture.h"
#include "NotchCore/Notifications/NotificationPreferences.h"
#include "NotchCore/System/LoadMonitor.h"
#include "NotchCore/Tools/TimerService.h"
#include "QtPrinters.h"

#include <QSignalSpy>

#include <functional>
#include <vector>

using namespace quillmere;
using quillmere::test::ModelTest;

namespace {

using Change = std::function<void(AppModel&)>;

// One observable property: how to write its current value back, how to write a different value,
// and how to edit it in place without changing anything (none for a property without an
// in-place form).
struct Property {
    // Shown by SCOPED_TRACE when a row fails.
    const char* name;
    // The change signal watched by QSignalSpy.
    void (AppModel::*changed)();
    Change sameValue;
    // Must differ from a fresh model's value and give an equal value when applied twice, since the
    // test applies it twice and expects a single signal.
    Change otherValue;
    Change editNothing;
};

// A default record with only its id set, enough to differ from an empty list.
template <typename Record> Record withID(const QString& id) {
    Record record;
    record.id = id;
    return record;
}

// A fixed id, so that writing the value twice writes an equal value.
template <typename Record> Record withFixedID() {
    Record record;
    record.id = QUuid::fromString(QStringLiteral("{6f1c9a52-2d4e-4b7a-9a3e-0c5d8e7f1a2b}"));
    return record;
}

NotchTask sampleTask(const QString& id) {
    NotchTask task;
    task.id = id;
    task.title = QStringLiteral("Задача ") + id;
    return task;
}

// Each otherValue picks something a fresh model does not already hold, such as granted calendar
// access or a device with id d, so its first write always publishes.
std::vector<Property> properties() {
    return {
        {"nowPlaying", &AppModel::nowPlayingChanged,
         [](AppModel& m) { m.setNowPlaying(m.nowPlaying()); },
         [](AppModel& m) {
             NowPlayingInfo track = m.nowPlaying();
             // Only capturedAt changes, so NowPlayingInfo equality must include that field for
             // this write to publish.
             track.capturedAt = 42;
             m.setNowPlaying(track);
         },
         [](AppModel& m) { m.modifyNowPlaying([](NowPlayingInfo&) {}); }},
        {"events", &AppModel::eventsChanged, [](AppModel& m) { m.setEvents(m.events()); },
         [](AppModel& m) {
             m.setEvents({NotchEvent{QStringLiteral("e"), {}, 0, {}, {}, {}, {}}});
         },
         [](AppModel& m) { m.modifyEvents([](QList<NotchEvent>&) {}); }},
        {"calendarAccess", &AppModel::calendarAccessChanged,
         [](AppModel& m) { m.setCalendarAccess(m.calendarAccess()); },
         [](AppModel& m) { m.setCalendarAccess(CalendarAccess::granted); }, nullptr},
        {"power", &AppModel::powerChanged, [](AppModel& m) { m.setPower(m.power()); },
         [](AppModel& m) {
             // With no battery reported, the edit starts from a default PowerInfo, so the first
             // write turns nullopt into a value.
             PowerInfo power = m.power().value_or(PowerInfo{});
             power.timeToEmpty = 600;
             m.setPower(power);
         },
         [](AppModel& m) { m.modifyPower([](std::optional<PowerInfo>&) {}); }},
        {"volume", &AppModel::volumeChanged, [](AppModel& m) { m.setVolume(m.volume()); },
         [](AppModel& m) {
             VolumeInfo volume = m.volume();
             volume.deviceName = QStringLiteral("Колонки");
             m.setVolume(volume);
         },
         [](AppModel& m) { m.modifyVolume([](VolumeInfo& v) { v.level = v.level; }); }},
        {"network", &AppModel::networkChanged, [](AppModel& m) { m.setNetwork(m.network()); },
         [](AppModel& m) {
             NetworkInfo network = m.network();
             network.ssid = QStringLiteral("Дом");
             m.setNetwork(network);
         },
         [](AppModel& m) { m.modifyNetwork([](NetworkInfo&) {}); }},
        {"focus", &AppModel::focusChanged, [](AppModel& m) { m.setFocus(m.focus()); },
         [](AppModel& m) {
             FocusInfo focus = m.focus();
             focus.isActive = true;
             m.setFocus(focus);
         },
         [](AppModel& m) { m.modifyFocus([](FocusInfo&) {}); }},
        {"devices", &AppModel::devicesChanged, [](AppModel& m) { m.setDevices(m.devices()); },
         [](AppModel& m) { m.setDevices({withID<BluetoothDeviceInfo>(QStringLiteral("d"))}); },
         [](AppModel& m) { m.modifyDevices([](QList<BluetoothDeviceInfo>&) {}); }},
        {"notifications", &AppModel::notificationsChanged,
         [](AppModel& m) { m.setNotifications(m.notifications()); },
         [](AppModel& m) { m.setNotifications({withID<NotchNotification>(QStringLiteral("n"))}); },
         [](AppModel& m) { m.modifyNotifications([](QList<NotchNotification>&) {}); }},
        {"notificationSenders", &AppModel::notificationSendersChanged,
         [](AppModel& m) { m.setNotificationSenders(m.notificationSenders()); },
         [](AppModel& m) {
             m.setNotificationSenders({{QStringLiteral("a.b"), QStringLiteral("B"), 0}});
         },
         [](AppModel& m) { m.modifyNotificationSenders([](QList<NotificationSender>&) {}); }},
        {"focusShortcutsInstalled", &AppModel::focusShortcutsInstalledChanged,
         [](AppModel& m) { m.setFocusShortcutsInstalled(m.focusShortcutsInstalled()); },
         [](AppModel& m) { m.setFocusShortcutsInstalled(false); }, nullptr},
        {"notificationState", &AppModel::notificationStateChanged,
         [](AppModel& m) { m.setNotificationState(m.notificationState()); },
         [](AppModel& m) {
             m.setNotificationState(NotificationService::State::unavailable(QStringLiteral("x")));
         },
         nullptr},
        {"accessRevision", &AppModel::accessRevisionChanged,
         [](AppModel& m) { m.setAccessRevision(m.accessRevision()); },
         [](AppModel& m) { m.setAccessRevision(5); }, nullptr},
        {"shelfItems", &AppModel::shelfItemsChanged,
         [](AppModel& m) { m.setShelfItems(m.shelfItems()); },
         [](AppModel& m) { m.setShelfItems({withFixedID<ShelfItem>()}); },
         [](AppModel& m) { m.modifyShelfItems([](QList<ShelfItem>&) {}); }},
        {"clipboard", &AppModel::clipboardChanged,
         [](AppModel& m) { m.setClipboard(m.clipboard()); },
         [](AppModel& m) { m.setClipboard({withFixedID<ClipboardEntry>()}); },
         [](AppModel& m) { m.modifyClipboard([](QList<ClipboardEntry>&) {}); }},
        {"shelfTab", &AppModel::shelfTabChanged, [](AppModel& m) { m.setShelfTab(m.shelfTab()); },
         [](AppModel& m) { m.setShelfTab(AppModel::ShelfTab::clipboard); }, nullptr},
        {"shelfSelection", &AppModel::shelfSelectionChanged,
         [](AppModel& m) { m.setShelfSelection(m.shelfSelection()); },
         [](AppModel& m) { m.setShelfSelection({withFixedID<ShelfItem>().id}); },
         [](AppModel& m) { m.modifyShelfSelection([](QSet<QUuid>&) {}); }},
        {"hotKeyConflict", &AppModel::hotKeyConflictChanged,
         [](AppModel& m) { m.setHotKeyConflict(m.hotKeyConflict()); },
         [](AppModel& m) { m.setHotKeyConflict(true); }, nullptr},
        {"voiceHotKeyConflict", &AppModel::voiceHotKeyConflictChanged,
         [](AppModel& m) { m.setVoiceHotKeyConflict(m.voiceHotKeyConflict()); },
         [](AppModel& m) { m.setVoiceHotKeyConflict(true); }, nullptr},
        {"voice", &AppModel::voiceChanged, [](AppModel& m) { m.setVoice(m.voice()); },
         // Every new input level counts as a change.
         [](AppModel& m) { m.setVoice(VoiceSession(VoicePhase::listening(0.25f))); },
         [](AppModel& m) { m.modifyVoice([](VoiceSession&) {}); }},
        {"dictation", &AppModel::dictationChanged,
         [](AppModel& m) { m.setDictation(m.dictation()); },
         [](AppModel& m) { m.setDictation({withFixedID<DictationEntry>()}); },
         [](AppModel& m) { m.modifyDictation([](QList<DictationEntry>&) {}); }},
        {"isVoiceModelReady", &AppModel::isVoiceModelReadyChanged,
         [](AppModel& m) { m.setIsVoiceModelReady(m.isVoiceModelReady()); },
         [](AppModel& m) { m.setIsVoiceModelReady(true); }, nullptr},
        {"voiceModel", &AppModel::voiceModelChanged,
         [](AppModel& m) { m.setVoiceModel(m.voiceModel()); },
         [](AppModel& m) { m.setVoiceModel(ModelCard::Status::downloading(0.5)); }, nullptr},
        {"tasks", &AppModel::tasksChanged, [](AppModel& m) { m.setTasks(m.tasks()); },
         [](AppModel& m) { m.setTasks({sampleTask(QStringLiteral("t"))}); },
         [](AppModel& m) { m.modifyTasks([](QList<NotchTask>&) {}); }},
        {"reminderAccess", &AppModel::reminderAccessChanged,
         [](AppModel& m) { m.setReminderAccess(m.reminderAccess()); },
         [](AppModel& m) { m.setReminderAccess(ReminderAccess::denied); }, nullptr},
        {"completedTasks", &AppModel::completedTasksChanged,
         [](AppModel& m) { m.setCompletedTasks(m.completedTasks()); },
         [](AppModel& m) { m.setCompletedTasks({sampleTask(QStringLiteral("t"))}); },
         [](AppModel& m) { m.modifyCompletedTasks([](QList<NotchTask>&) {}); }},
        {"focusBlocks", &AppModel::focusBlocksChanged,
         [](AppModel& m) { m.setFocusBlocks(m.focusBlocks()); },
         [](AppModel& m) {
             m.setFocusBlocks({FocusBlock(QStringLiteral("f"), QStringLiteral("F"), 0, 600)});
         },
         [](AppModel& m) { m.modifyFocusBlocks([](QList<FocusBlock>&) {}); }},
        {"plannerTab", &AppModel::plannerTabChanged,
         [](AppModel& m) { m.setPlannerTab(m.plannerTab()); },
         [](AppModel& m) { m.setPlannerTab(AppModel::PlannerTab::day); }, nullptr},
        {"voiceTarget", &AppModel::voiceTargetChanged,
         [](AppModel& m) { m.setVoiceTarget(m.voiceTarget()); },
         [](AppModel& m) { m.setVoiceTarget(Dictation::Target::note); }, nullptr},
        {"notes", &AppModel::notesChanged, [](AppModel& m) { m.setNotes(m.notes()); },
         [](AppModel& m) { m.setNotes({withFixedID<Note>()}); },
         [](AppModel& m) { m.modifyNotes([](QList<Note>&) {}); }},
        {"notesUnsaved", &AppModel::notesUnsavedChanged,
         [](AppModel& m) { m.setNotesUnsaved(m.notesUnsaved()); },
         [](AppModel& m) { m.setNotesUnsaved(true); }, nullptr},
        {"removedNote", &AppModel::removedNoteChanged,
         [](AppModel& m) { m.setRemovedNote(m.removedNote()); },
         [](AppModel& m) { m.setRemovedNote(withFixedID<Note>()); }, nullptr},
        {"tick", &AppModel::tickChanged, [](AppModel& m) { m.setTick(m.tick()); },
         [](AppModel& m) { m.setTick(1000.5); }, nullptr},
        {"isFocusAvailable", &AppModel::isFocusAvailableChanged,
         [](AppModel& m) { m.setIsFocusAvailable(m.isFocusAvailable()); },
         [](AppModel& m) { m.setIsFocusAvailable(false); }, nullptr},
    };
}

} // namespace

// enabledTabs holds all seven module tabs, and a fresh model has none of its handlers set.
TEST_F(ModelTest, AFreshModelShowsTheDocumentedStartingState) {
    EXPECT_EQ(model.nowPlaying(), NowPlayingInfo::placeholder());
    EXPECT_EQ(model.power(), std::nullopt) << "no battery until one is reported";
    EXPECT_EQ(model.volume(), (VolumeInfo{0.5f, false, QString(), true}));
    EXPECT_EQ(model.network(),
              (NetworkInfo{true, false, false, std::nullopt, 3, std::nullopt, true}));
    EXPECT_EQ(model.focus(), (FocusInfo{false, std::nullopt, QStringLiteral("moon.fill")}));
    EXPECT_EQ(model.notificationState(), NotificationService::State::idle());
    EXPECT_EQ(model.voiceModel(), ModelCard::Status::off());
    EXPECT_EQ(model.voice(), VoiceSession());
    EXPECT_EQ(model.voiceTarget(), Dictation::Target::field);
    EXPECT_EQ(model.shelfTab(), AppModel::ShelfTab::files);
    EXPECT_EQ(model.toolsTab(), AppModel::ToolsTab::calculator);
    EXPECT_EQ(model.plannerTab(), AppModel::PlannerTab::tasks);
    EXPECT_EQ(model.enabledTabs().size(), 7u);
    EXPECT_FALSE(model.activity().has_value());
    EXPECT_FALSE(model.focusShortcutsInstalled().has_value());
    EXPECT_TRUE(model.isFocusAvailable());
    EXPECT_EQ(model.tick(), clock.now());
    EXPECT_EQ(model.notificationPreferences(), NotificationPreferences());
    EXPECT_FALSE(model.mediaCommandHandler || model.openURLHandler || model.taskCompleteHandler ||
                 model.activityHandler() || model.voiceNoteHandler());
    // Nothing runs because the model was made.
    EXPECT_FALSE(model.load().isRunning());
    EXPECT_FALSE(model.timers().isActive());
    EXPECT_EQ(scheduler.pendingCount(), 0);
}

// Preferences saved into the fixture's defaults before makeModel are what the new model reports.
TEST_F(ModelTest, NotificationPreferencesAreReadFromTheSettingsWhenTheModelIsMade) {
    NotificationPreferences stored;
    stored.onlyInNotch = true;
    stored.muted = {QStringLiteral("com.example.chat")};
    NotificationSettings::save(stored, defaults);

    EXPECT_EQ(makeModel()->notificationPreferences(), stored);
}

// Four steps per row: an equal value is silent, a different one publishes once, repeating it is
// silent, and an in-place edit publishes even when it changes nothing.
TEST_F(ModelTest, EveryPropertyPublishesOnlyRealChangesAndEveryInPlaceEdit) {
    for (const Property& property : properties()) {
        SCOPED_TRACE(property.name);
        QSignalSpy spy(&model, property.changed);

        property.sameValue(model);
        EXPECT_EQ(spy.count(), 0) << "an equal value";
        property.otherValue(model);
        EXPECT_EQ(spy.count(), 1) << "a different value";
        property.otherValue(model);
        EXPECT_EQ(spy.count(), 1) << "the same value again";
        if (property.editNothing) {
            property.editNothing(model);
            EXPECT_EQ(spy.count(), 2) << "an in-place edit";
        }
    }
}

// Equality is order-sensitive, so the same two events swapped count as a change.
TEST_F(ModelTest, ListsCompareElementByElementInOrder) {
    NotchEvent first{QStringLiteral("1"), QStringLiteral("Один"), 0, {}, false, {}, {}};
    NotchEvent second{QStringLiteral("2"), QStringLiteral("Два"), 60, {}, false, {}, {}};
    model.setEvents({first, second});
    QSignalSpy spy(&model, &AppModel::eventsChanged);

    model.setEvents({first, second});
    EXPECT_EQ(spy.count(), 0);
    model.setEvents({second, first});
    EXPECT_EQ(spy.count(), 1);
}

// An equal set neither reports nor writes, so the onlyInNotch key stays absent from defaults. A
// real edit publishes, reports once and saves.
TEST_F(ModelTest, NotificationPreferencesAreSavedAndReportedOnlyWhenTheyChange) {
    QList<NotificationPreferences> reported;
    model.notificationPreferencesHandler = [&](const NotificationPreferences& value) {
        reported.append(value);
    };
    QSignalSpy spy(&model, &AppModel::notificationPreferencesChanged);

    model.setNotificationPreferences(model.notificationPreferences());
    EXPECT_TRUE(reported.isEmpty());
    EXPECT_FALSE(defaults.contains(NotificationSettings::Keys::onlyInNotch));

    model.modifyNotificationPreferences([](NotificationPreferences& p) { p.onlyInNotch = true; });
    EXPECT_EQ(spy.count(), 1);
    ASSERT_EQ(reported.size(), 1);
    EXPECT_TRUE(reported.first().onlyInNotch);
    EXPECT_EQ(NotificationSettings::load(defaults), model.notificationPreferences());

    // An edit that changes nothing still publishes, but neither saves nor reports.
    defaults.remove(NotificationSettings::Keys::onlyInNotch);
    model.modifyNotificationPreferences([](NotificationPreferences&) {});
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(reported.size(), 1);
    EXPECT_FALSE(defaults.contains(NotificationSettings::Keys::onlyInNotch));
}

// Selecting load starts the monitor. The repeated selection is not reported, and moving to timer
// stops the monitor and reports timer.
TEST_F(ModelTest, TheToolsTabDrivesTheLoadMonitorAndReportsRealChanges) {
    QList<AppModel::ToolsTab> reported;
    model.toolsTabHandler = [&](AppModel::ToolsTab tab) { reported.append(tab); };

    model.setToolsTab(AppModel::ToolsTab::load);
    EXPECT_TRUE(model.load().isRunning());
    model.setToolsTab(AppModel::ToolsTab::load);
    EXPECT_EQ(reported, QList{AppModel::ToolsTab::load});

    model.setToolsTab(AppModel::ToolsTab::timer);
    EXPECT_FALSE(model.load().isRunning());
    EXPECT_EQ(reported, (QList{AppModel::ToolsTab::load, AppModel::ToolsTab::timer}));
}

// Presenting an equal activity again reaches the handler each time but publishes only the first
// time.
TEST_F(ModelTest, ReshowingTheSameActivityCallsTheHandlerWithoutPublishing) {
    int handled = 0;
    model.setActivityHandler([&](const std::optional<NotchActivity>&) { ++handled; });
    QSignalSpy spy(&model, &AppModel::activityChanged);
    const NotchActivity track = NotchActivity::media(model.nowPlaying());

    model.present(track);
    model.present(track);

    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(handled, 2);
    EXPECT_EQ(model.activity(), track);
}

// std::function has no equality, and every assignment publishes, even of the same function. After
// clearing the handler, canDictateNote is false.
TEST_F(ModelTest, EveryAssignmentOfTheNoteDictationHandlerPublishes) {
    QSignalSpy spy(&model, &AppModel::voiceNoteHandlerChanged);
    const std::function<void()> handler = [] {};

    model.setVoiceNoteHandler(handler);
    model.setVoiceNoteHandler(handler);
    model.setVoiceNoteHandler(nullptr);

    EXPECT_EQ(spy.count(), 3);
    EXPECT_FALSE(model.canDictateNote());
}

// Starting a timer presents a timer activity and puts the panel in activity mode; stopping it
// clears both.
TEST_F(ModelTest, TheTimerServiceFeedsTheTimerActivity) {
    model.timers().start(300);
    ASSERT_TRUE(model.activity());
    EXPECT_EQ(model.activity()->kind(), NotchActivity::Kind::timer);
    EXPECT_EQ(state.mode(), NotchMode::activity);

    model.timers().stop();
    EXPECT_FALSE(model.activity());
    EXPECT_EQ(state.mode(), NotchMode::closed);
}

// The first run rings with no finish handler set. Once one is set, the next run reports its plain
// stage exactly once.
TEST_F(ModelTest, AFinishedStageReachesTheFinishHandlerOnlyWhenOneIsSet) {
    model.timers().start(60);
    scheduler.advance(61);
    ASSERT_TRUE(model.timers().info() && model.timers().info()->isFinished);

    QList<TimerInfo::Stage> finished;
    model.timerFinishHandler = [&](TimerInfo::Stage stage) { finished.append(stage); };
    model.timers().start(30);
    scheduler.advance(31);

    EXPECT_EQ(finished, QList{TimerInfo::Stage::plain});
}

// The callbacks are copied out, then the model is destroyed by resetting owned. Calling them
// afterwards must leave the panel state untouched, so it is still closed.
TEST_F(ModelTest, TimerCallbacksThatOutliveTheModelDoNothing) {
    const auto onChange = model.timers().onChange;
    const auto onFinish = model.timers().onFinish;
    owned.reset();

    onChange(TimerInfo{60, 60, TimerInfo::Stage::plain, true, false});
    onChange(std::nullopt);
    onFinish(TimerInfo::Stage::plain);
    EXPECT_EQ(state.mode(), NotchMode::closed);
}

// After five scheduled seconds, advanceTick gives the tick the clock's time. The timer publishes
// once with 120 - 5 = 115 left, and the load monitor, started by the load tab, publishes at least
// one snapshot.
TEST_F(ModelTest, AdvancingTheTickMovesTheClockTheTimerAndTheLoadMonitor) {
    model.timers().start(120);
    model.setToolsTab(AppModel::ToolsTab::load);
    QSignalSpy timer(&model.timers(), &TimerService::infoChanged);
    QSignalSpy load(&model.load(), &LoadMonitor::snapshotChanged);

    scheduler.advance(5);
    model.advanceTick(clock.now());

    EXPECT_EQ(model.tick(), clock.now());
    EXPECT_EQ(timer.count(), 1);
    EXPECT_DOUBLE_EQ(model.timers().info()->remaining, 115);
    EXPECT_GE(load.count(), 1);
}

// The rung timer replaces the track once 61 s have passed. Seven seconds later the track is back,
// so a device presented then takes the activity and the panel's activity mode.
TEST_F(ModelTest, ADeviceThatConnectsAfterARungTimerIsShownOverTheTrack) {
    NowPlayingInfo playing;
    playing.title = QStringLiteral("Song");
    playing.isPlaying = true;
    model.present(NotchActivity::media(playing));
    model.timers().start(60);
    scheduler.advance(61);
    ASSERT_EQ(model.activity()->kind(), NotchActivity::Kind::timer);
    scheduler.advance(7);
    ASSERT_EQ(model.activity(), NotchActivity::media(playing));

    const NotchActivity pods = NotchActivity::device({"aa:bb", "Pods", true, 80, 75, 50, {}, {}});
    model.present(pods);

    EXPECT_EQ(model.activity(), pods);
    EXPECT_EQ(state.mode(), NotchMode::activity);
}

// On the open panel the rung timer is still showing 30 s after ringing. A device presented then is
// shown, stays through the collapse, and six seconds later gives way to the track.
TEST_F(ModelTest, ADeviceThatConnectsWhileTheOpenPanelKeepsARungTimerIsAnnounced) {
    NowPlayingInfo playing;
    playing.title = QStringLiteral("Song");
    playing.isPlaying = true;
    model.present(NotchActivity::media(playing));
    state.expand(NotchPage::tools);
    model.timers().start(60);
    scheduler.advance(61);
    ASSERT_TRUE(model.timers().info()->isFinished);
    scheduler.advance(30); // the rung timer stays on the open panel

    const NotchActivity pods = NotchActivity::device({"aa:bb", "Pods", true, 80, 75, 50, {}, {}});
    model.present(pods);
    EXPECT_EQ(model.activity(), pods);
    state.collapse();
    EXPECT_EQ(model.activity(), pods);
    EXPECT_EQ(state.mode(), NotchMode::activity);
    scheduler.advance(6);
    EXPECT_EQ(model.activity(), NotchActivity::media(playing));
}
