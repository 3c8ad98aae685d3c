/*
 * Holds the application's published state and wires up its helper services. Every field has a
 * setter that stores the value and emits only when it differs, and most also have a modify that
 * edits in place and always emits. Notification preferences, the tools tab and the enabled tabs
 * also run an effect on change: saving settings, starting or stopping load sampling, or settling
 * the tabs. Live activities are forwarded to the owned ActivityEngine, and the timer service's
 * callbacks become timer activities. `advanceTick` drives the periodic work of the clock, the
 * timers and load sampling.
 */
#include "NotchCore/State/AppModel.h"

#include "NotchCore/Notifications/NotificationSoundPlayer.h"
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/State/ActivityEngine.h"
#include "NotchCore/State/NotchState.h"
#include "NotchCore/Support/QtScheduler.h"
#include "NotchCore/Support/SettingsDefaultsStore.h"
#include "NotchCore/Support/SystemClock.h"
#include "NotchCore/System/LoadMonitor.h"
#include "NotchCore/System/SystemBridge.h"
#include "NotchCore/System/SystemControls.h"
#include "NotchCore/System/SystemLoadSource.h"
#include "NotchCore/Tools/CalculatorModel.h"
#include "NotchCore/Tools/TimerService.h"

#include <QPointer>

namespace quillmere {

namespace {

// Maps each sub-tab onto the shared module tab, so texts and symbols come from one place; any
// shelf tab other than files maps to clipboard.
ModuleTab moduleTab(AppModel::ShelfTab tab) {
    return tab == AppModel::ShelfTab::files ? ModuleTab::files : ModuleTab::clipboard;
}

ModuleTab moduleTab(AppModel::ToolsTab tab) {
    switch (tab) {
    case AppModel::ToolsTab::calculator:
        return ModuleTab::calculator;
    case AppModel::ToolsTab::timer:
        return ModuleTab::timer;
    case AppModel::ToolsTab::load:
        return ModuleTab::load;
    }
    // Reached only for a value outside the enum's cases.
    return ModuleTab::calculator;
}

ModuleTab moduleTab(AppModel::PlannerTab tab) {
    // Any planner tab other than tasks maps to day.
    return tab == AppModel::PlannerTab::tasks ? ModuleTab::tasks : ModuleTab::day;
}

// Every module tab, so a new model starts with all tabs enabled.
TabSet allTabs() {
    TabSet tabs;
    for (ModuleTab tab : allCases<ModuleTab>()) {
        tabs.insert(tab);
    }
    return tabs;
}

} // namespace

AppModel::Environment AppModel::Environment::live() {
    // A function-local static, so the store lives for the whole program and every live environment
    // shares it.
    static SettingsDefaultsStore defaults;
    return {SystemClock::shared(),
            QtScheduler::shared(),
            Appearance::shared(),
            defaults,
            NotificationSoundPlayer::shared(),
            std::make_shared<SystemLoadSource>(),
            nullptr};
}

AppModel::AppModel(NotchState& state, QObject* parent)
    : AppModel(state, Environment::live(), parent) {}

// Members are built in declaration order. The engine works on the same state and uses the
// environment's scheduler. Notification preferences are read from the defaults only once, here,
// and every later change goes through setNotificationPreferences or modifyNotificationPreferences.
AppModel::AppModel(NotchState& state, Environment environment, QObject* parent)
    : QObject(parent), state_(state), clock_(environment.clock),
      appearance_(environment.appearance), defaults_(environment.defaults),
      soundPlayer_(environment.soundPlayer), calculator_(std::make_unique<CalculatorModel>()),
      timers_(std::make_unique<TimerService>(environment.clock, environment.scheduler)),
      load_(std::make_unique<LoadMonitor>(environment.loadSource, environment.clock)),
      controls_(
          std::make_unique<SystemControls>(std::move(environment.bridge), &environment.clock)),
      engine_(
          std::make_unique<ActivityEngine>(state, environment.appearance, environment.scheduler)),
      nowPlaying_(NowPlayingInfo::placeholder()), power_(std::nullopt),
      volume_(VolumeInfo{0.5f, false, QString(), true}),
      network_(NetworkInfo{true, false, false, std::nullopt, 3, std::nullopt, true}),
      focus_(FocusInfo{false, std::nullopt, QStringLiteral("moon.fill")}),
      notificationPreferences_(NotificationSettings::load(environment.defaults)),
      tick_(environment.clock.now()), enabledTabs_(allTabs()) {
    // Re-emits the engine's signal, so listeners only need to follow AppModel.
    connect(engine_.get(), &ActivityEngine::activityChanged, this, &AppModel::activityChanged);

    // The callbacks capture a QPointer rather than `this` and check it before each use.
    const QPointer<AppModel> self(this);
    timers_->onChange = [self](const std::optional<TimerInfo>& info) {
        if (!self) {
            return;
        }
        // Each change of a running timer is offered again as a timer activity, and an empty info
        // ends the timer kind.
        if (info) {
            self->present(NotchActivity::timer(*info));
        } else {
            self->endActivity(NotchActivity::Kind::timer);
        }
    };
    timers_->onFinish = [self](TimerInfo::Stage stage) {
        if (self) {
            call(self->timerFinishHandler, stage);
        }
    };
}

AppModel::~AppModel() {
    // The timer service goes with the model; its callbacks must not reach a half-destroyed one.
    timers_->onChange = nullptr;
    timers_->onFinish = nullptr;
}

// ---- Publication.

template <typename T> void AppModel::assign(T& field, const T& value, void (AppModel::*changed)()) {
    // A value equal to the stored one is dropped, so repeating a set emits nothing; T must support
    // ==.
    if (field == value) {
        return;
    }
    field = value;
    emit(this->*changed)();
}

template <typename T>
void AppModel::modify(T& field, const std::function<void(T&)>& edit, void (AppModel::*changed)()) {
    // A null edit still emits, so modify can also be used just to announce a change.
    if (edit) {
        edit(field);
    }
    // Emits without comparing, because the edit works in place and no earlier copy is kept.
    emit(this->*changed)();
}

void AppModel::setNowPlaying(const NowPlayingInfo& value) {
    assign(nowPlaying_, value, &AppModel::nowPlayingChanged);
}
void AppModel::modifyNowPlaying(const std::function<void(NowPlayingInfo&)>& edit) {
    modify(nowPlaying_, edit, &AppModel::nowPlayingChanged);
}

void AppModel::setEvents(const QList<NotchEvent>& value) {
    assign(events_, value, &AppModel::eventsChanged);
}
void AppModel::modifyEvents(const std::function<void(QList<NotchEvent>&)>& edit) {
    modify(events_, edit, &AppModel::eventsChanged);
}

void AppModel::setCalendarAccess(CalendarAccess value) {
    assign(calendarAccess_, value, &AppModel::calendarAccessChanged);
}
void AppModel::setEventsLeftOut(int value) {
    assign(eventsLeftOut_, value, &AppModel::eventsLeftOutChanged);
}

void AppModel::setPower(const std::optional<PowerInfo>& value) {
    assign(power_, value, &AppModel::powerChanged);
}
void AppModel::modifyPower(const std::function<void(std::optional<PowerInfo>&)>& edit) {
    modify(power_, edit, &AppModel::powerChanged);
}

void AppModel::setVolume(const VolumeInfo& value) {
    assign(volume_, value, &AppModel::volumeChanged);
}
void AppModel::modifyVolume(const std::function<void(VolumeInfo&)>& edit) {
    modify(volume_, edit, &AppModel::volumeChanged);
}

void AppModel::setNetwork(const NetworkInfo& value) {
    assign(network_, value, &AppModel::networkChanged);
}
void AppModel::modifyNetwork(const std::function<void(NetworkInfo&)>& edit) {
    modify(network_, edit, &AppModel::networkChanged);
}

void AppModel::setFocus(const FocusInfo& value) {
    assign(focus_, value, &AppModel::focusChanged);
}
void AppModel::modifyFocus(const std::function<void(FocusInfo&)>& edit) {
    modify(focus_, edit, &AppModel::focusChanged);
}

void AppModel::setDevices(const QList<BluetoothDeviceInfo>& value) {
    assign(devices_, value, &AppModel::devicesChanged);
}
void AppModel::modifyDevices(const std::function<void(QList<BluetoothDeviceInfo>&)>& edit) {
    modify(devices_, edit, &AppModel::devicesChanged);
}

void AppModel::setNotifications(const QList<NotchNotification>& value) {
    assign(notifications_, value, &AppModel::notificationsChanged);
}
void AppModel::modifyNotifications(const std::function<void(QList<NotchNotification>&)>& edit) {
    modify(notifications_, edit, &AppModel::notificationsChanged);
}

void AppModel::setNotificationSenders(const QList<NotificationSender>& value) {
    assign(notificationSenders_, value, &AppModel::notificationSendersChanged);
}
void AppModel::modifyNotificationSenders(
    const std::function<void(QList<NotificationSender>&)>& edit) {
    modify(notificationSenders_, edit, &AppModel::notificationSendersChanged);
}

void AppModel::setFocusShortcutsInstalled(std::optional<bool> value) {
    assign(focusShortcutsInstalled_, value, &AppModel::focusShortcutsInstalledChanged);
}

void AppModel::setNotificationState(const NotificationService::State& value) {
    assign(notificationState_, value, &AppModel::notificationStateChanged);
}

void AppModel::setAccessRevision(int value) {
    assign(accessRevision_, value, &AppModel::accessRevisionChanged);
}

void AppModel::setNotificationPreferences(const NotificationPreferences& value) {
    // Compared before storing, and the effect receives the old value so it can persist and notify.
    if (notificationPreferences_ == value) {
        return;
    }
    const NotificationPreferences before = notificationPreferences_;
    notificationPreferences_ = value;
    notificationPreferencesEffect(before);
    emit notificationPreferencesChanged();
}
void AppModel::modifyNotificationPreferences(
    const std::function<void(NotificationPreferences&)>& edit) {
    // The old value is copied first so the effect can tell whether the edit changed anything; the
    // signal is emitted regardless.
    const NotificationPreferences before = notificationPreferences_;
    if (edit) {
        edit(notificationPreferences_);
    }
    notificationPreferencesEffect(before);
    emit notificationPreferencesChanged();
}

void AppModel::setShelfItems(const QList<ShelfItem>& value) {
    assign(shelfItems_, value, &AppModel::shelfItemsChanged);
}
void AppModel::modifyShelfItems(const std::function<void(QList<ShelfItem>&)>& edit) {
    modify(shelfItems_, edit, &AppModel::shelfItemsChanged);
}

void AppModel::setClipboard(const QList<ClipboardEntry>& value) {
    assign(clipboard_, value, &AppModel::clipboardChanged);
}
void AppModel::modifyClipboard(const std::function<void(QList<ClipboardEntry>&)>& edit) {
    modify(clipboard_, edit, &AppModel::clipboardChanged);
}
void AppModel::setClipboardTooLarge(bool value) {
    assign(clipboardTooLarge_, value, &AppModel::clipboardTooLargeChanged);
}

void AppModel::setShelfTab(ShelfTab value) {
    assign(shelfTab_, value, &AppModel::shelfTabChanged);
}

void AppModel::setShelfSelection(const QSet<QUuid>& value) {
    assign(shelfSelection_, value, &AppModel::shelfSelectionChanged);
}
void AppModel::modifyShelfSelection(const std::function<void(QSet<QUuid>&)>& edit) {
    modify(shelfSelection_, edit, &AppModel::shelfSelectionChanged);
}

void AppModel::setToolsTab(ToolsTab value) {
    if (toolsTab_ == value) {
        return;
    }
    // The old tab goes to the effect, which uses it to skip when nothing changed.
    const ToolsTab before = toolsTab_;
    toolsTab_ = value;
    toolsTabEffect(before);
    emit toolsTabChanged();
}

void AppModel::setHotKeyConflict(bool value) {
    assign(hotKeyConflict_, value, &AppModel::hotKeyConflictChanged);
}

void AppModel::setVoiceHotKeyConflict(bool value) {
    assign(voiceHotKeyConflict_, value, &AppModel::voiceHotKeyConflictChanged);
}

const std::optional<NotchActivity>& AppModel::activity() const {
    // The shown activity lives only in the engine; the model keeps no copy.
    return engine_->activity();
}

void AppModel::setVoice(const VoiceSession& value) {
    assign(voice_, value, &AppModel::voiceChanged);
}
void AppModel::modifyVoice(const std::function<void(VoiceSession&)>& edit) {
    modify(voice_, edit, &AppModel::voiceChanged);
}

void AppModel::setDictation(const QList<DictationEntry>& value) {
    assign(dictation_, value, &AppModel::dictationChanged);
}
void AppModel::modifyDictation(const std::function<void(QList<DictationEntry>&)>& edit) {
    modify(dictation_, edit, &AppModel::dictationChanged);
}

void AppModel::setUnreadableDictation(const std::optional<UnreadableFile>& value) {
    assign(unreadableDictation_, value, &AppModel::unreadableDictationChanged);
}

void AppModel::setUnsavedDictation(const std::optional<FileProblem::Failure>& value) {
    assign(unsavedDictation_, value, &AppModel::unsavedDictationChanged);
}

void AppModel::setIsVoiceModelReady(bool value) {
    assign(isVoiceModelReady_, value, &AppModel::isVoiceModelReadyChanged);
}

void AppModel::setVoiceModel(const ModelCard::Status& value) {
    assign(voiceModel_, value, &AppModel::voiceModelChanged);
}

void AppModel::setTasks(const QList<NotchTask>& value) {
    assign(tasks_, value, &AppModel::tasksChanged);
}
void AppModel::modifyTasks(const std::function<void(QList<NotchTask>&)>& edit) {
    modify(tasks_, edit, &AppModel::tasksChanged);
}

void AppModel::setReminderAccess(ReminderAccess value) {
    assign(reminderAccess_, value, &AppModel::reminderAccessChanged);
}
void AppModel::setTasksLeftOut(int value) {
    assign(tasksLeftOut_, value, &AppModel::tasksLeftOutChanged);
}

void AppModel::setCompletedTasks(const QList<NotchTask>& value) {
    assign(completedTasks_, value, &AppModel::completedTasksChanged);
}
void AppModel::modifyCompletedTasks(const std::function<void(QList<NotchTask>&)>& edit) {
    modify(completedTasks_, edit, &AppModel::completedTasksChanged);
}

void AppModel::setFocusBlocks(const QList<FocusBlock>& value) {
    assign(focusBlocks_, value, &AppModel::focusBlocksChanged);
}
void AppModel::modifyFocusBlocks(const std::function<void(QList<FocusBlock>&)>& edit) {
    modify(focusBlocks_, edit, &AppModel::focusBlocksChanged);
}

void AppModel::setPlannerTab(PlannerTab value) {
    assign(plannerTab_, value, &AppModel::plannerTabChanged);
}

void AppModel::setVoiceTarget(Dictation::Target value) {
    assign(voiceTarget_, value, &AppModel::voiceTargetChanged);
}

void AppModel::setNotes(const QList<Note>& value) {
    assign(notes_, value, &AppModel::notesChanged);
}
void AppModel::modifyNotes(const std::function<void(QList<Note>&)>& edit) {
    modify(notes_, edit, &AppModel::notesChanged);
}

void AppModel::setNotesUnsaved(bool value) {
    assign(notesUnsaved_, value, &AppModel::notesUnsavedChanged);
}
void AppModel::setUnreadableNotesFile(const std::optional<QString>& value) {
    assign(unreadableNotesFile_, value, &AppModel::unreadableNotesFileChanged);
}

void AppModel::setNotesReadError(int value) {
    assign(notesReadError_, value, &AppModel::notesReadErrorChanged);
}

void AppModel::setNotesWriteError(int value) {
    // An error number alone is recorded as a folder failure with an empty third part.
    setNotesWriteFailure({value, FileProblem::Subject::folder, {}});
}

void AppModel::setNotesWriteFailure(const FileProblem::Failure& value) {
    // Both this and setNotesWriteError signal through notesWriteErrorChanged.
    assign(notesWriteFailure_, value, &AppModel::notesWriteErrorChanged);
}

namespace {
// The damaged-file state lives in the defaults store and is read back on each call rather than
// kept in a member.
const QString damagedNotesFileKey = QStringLiteral("notes.damagedFile");
const QString damagedNotesOthersKey = QStringLiteral("notes.damagedFile.othersVersion");
} // namespace

std::optional<QString> AppModel::damagedNotesFile() const {
    std::optional<QString> path = defaults_.stringValue(damagedNotesFileKey);
    // An empty stored path counts as none.
    return path && !path->isEmpty() ? path : std::nullopt;
}

bool AppModel::damagedNotesFileIsOthersVersion() const {
    // The flag counts only while a damaged file is recorded, so a leftover flag on its own reads
    // false.
    return damagedNotesFile() && defaults_.boolValue(damagedNotesOthersKey).value_or(false);
}

void AppModel::setDamagedNotesFile(const std::optional<QString>& value, bool othersVersion) {
    // Without a file the flag is forced off, so (none, true) behaves like (none, false).
    othersVersion = value && othersVersion;
    // Compared with what the store gives back, so repeating the current state writes nothing and
    // emits nothing.
    if (damagedNotesFile() == value && damagedNotesFileIsOthersVersion() == othersVersion) {
        return;
    }
    if (value) {
        defaults_.setValue(damagedNotesFileKey, *value);
    } else {
        defaults_.remove(damagedNotesFileKey);
    }
    // The flag key is removed rather than set to false, so the store holds it only while it is
    // true.
    if (othersVersion) {
        defaults_.setValue(damagedNotesOthersKey, true);
    } else {
        defaults_.remove(damagedNotesOthersKey);
    }
    emit damagedNotesFileChanged();
}

void AppModel::setRemovedNote(const std::optional<Note>& value) {
    assign(removedNote_, value, &AppModel::removedNoteChanged);
}

void AppModel::setTick(Date value) {
    // Equal dates are dropped like any other value, so a tick with an unchanged date emits
    // nothing.
    assign(tick_, value, &AppModel::tickChanged);
}

void AppModel::setVoiceNoteHandler(std::function<void()> handler) {
    // Closures cannot be compared, so every assignment counts as a change.
    voiceNoteHandler_ = std::move(handler);
    emit voiceNoteHandlerChanged();
}

void AppModel::setIsFocusAvailable(bool value) {
    assign(isFocusAvailable_, value, &AppModel::isFocusAvailableChanged);
}

void AppModel::setEnabledTabs(const TabSet& value) {
    if (enabledTabs_ == value) {
        return;
    }
    const TabSet before = enabledTabs_;
    enabledTabs_ = value;
    // The effect receives the old set and settles the tabs only when the set really changed.
    enabledTabsEffect(before);
    emit enabledTabsChanged();
}
void AppModel::modifyEnabledTabs(const std::function<void(TabSet&)>& edit) {
    // The old set is copied first so the effect can compare; the signal is emitted even when the
    // edit changed nothing.
    const TabSet before = enabledTabs_;
    if (edit) {
        edit(enabledTabs_);
    }
    enabledTabsEffect(before);
    emit enabledTabsChanged();
}

// ---- Change effects.

void AppModel::notificationPreferencesEffect(const NotificationPreferences& before) {
    // Persists and notifies only on a real change, since modify reaches here even after an edit
    // that changed nothing.
    if (before == notificationPreferences_) {
        return;
    }
    NotificationSettings::save(notificationPreferences_, defaults_);
    call(notificationPreferencesHandler, notificationPreferences_);
}

void AppModel::toolsTabEffect(ToolsTab before) {
    if (before == toolsTab_) {
        return;
    }
    // Load sampling runs only while its tab is selected: switching to load starts it, and
    // switching away stops it.
    if (toolsTab_ == ToolsTab::load) {
        load_->start();
    } else {
        load_->stop();
    }
    call(toolsTabHandler, toolsTab_);
}

void AppModel::enabledTabsEffect(const TabSet& before) {
    if (before != enabledTabs_) {
        settleTabs();
    }
}

// ---- Plain members and live activities.

const std::map<NotchActivity::Kind, NotchActivity>& AppModel::baseActivities() const {
    // These forwards hand out the engine's own state, so the references stay valid only as long as
    // the model does.
    return engine_->baseActivities();
}

bool AppModel::hasPendingDismissal() const {
    return engine_->hasPendingDismissal();
}

const AppModel::ActivityHandler& AppModel::activityHandler() const {
    return engine_->activityHandler();
}

void AppModel::setActivityHandler(ActivityHandler handler) {
    // Stored in the engine, which calls it at every assignment of the shown activity.
    engine_->setActivityHandler(std::move(handler));
}

void AppModel::present(const NotchActivity& activity) {
    // The model applies no rules of its own; priority, memory and dismissal are all decided by the
    // engine.
    engine_->present(activity);
}

void AppModel::endActivity(NotchActivity::Kind kind) {
    engine_->endActivity(kind);
}

void AppModel::dismissActivity() {
    engine_->dismissActivity();
}

void AppModel::advanceTick(Date date) {
    // Publishes the new tick first, then advances the timers, then refreshes load sampling.
    setTick(date);
    timers_->tick();
    load_->refresh();
}

// ---- Tab texts.

QString rawValue(AppModel::ShelfTab tab) {
    // The texts and symbols of every sub-tab are those of its module tab, through moduleTab.
    return rawValue(moduleTab(tab));
}
QString rawValue(AppModel::ToolsTab tab) {
    return rawValue(moduleTab(tab));
}
QString rawValue(AppModel::PlannerTab tab) {
    return rawValue(moduleTab(tab));
}

QString title(AppModel::ShelfTab tab) {
    return title(moduleTab(tab));
}
QString title(AppModel::ToolsTab tab) {
    return title(moduleTab(tab));
}
QString title(AppModel::PlannerTab tab) {
    return title(moduleTab(tab));
}

QString symbol(AppModel::ShelfTab tab) {
    return symbol(moduleTab(tab));
}
QString symbol(AppModel::ToolsTab tab) {
    return symbol(moduleTab(tab));
}
QString symbol(AppModel::PlannerTab tab) {
    return symbol(moduleTab(tab));
}

} // namespace quillmere
