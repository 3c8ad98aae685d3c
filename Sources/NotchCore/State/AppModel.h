#pragma once

#include "NotchCore/CalendarKit/CalendarAccess.h"
#include "NotchCore/CalendarKit/NotchEvent.h"
#include "NotchCore/Media/MediaCommand.h"
#include "NotchCore/Media/NowPlayingInfo.h"
#include "NotchCore/Notes/Note.h"
#include "NotchCore/Notifications/NotchNotification.h"
#include "NotchCore/Notifications/NotificationPreferences.h"
#include "NotchCore/Notifications/NotificationService.h"
#include "NotchCore/PlannerKit/DaySlot.h"
#include "NotchCore/PlannerKit/FocusBlock.h"
#include "NotchCore/PlannerKit/NotchTask.h"
#include "NotchCore/PlannerKit/ReminderAccess.h"
#include "NotchCore/PlannerKit/TaskSection.h"
#include "NotchCore/Settings/ModuleTab.h"
#include "NotchCore/Settings/OptionTraits.h"
#include "NotchCore/Shelf/ClipboardEntry.h"
#include "NotchCore/Shelf/ShelfDrag.h"
#include "NotchCore/Shelf/ShelfItem.h"
#include "NotchCore/State/NotchActivity.h"
#include "NotchCore/State/NotchPage.h"
#include "NotchCore/Support/Date.h"
#include "NotchCore/Support/FileProblem.h"
#include "NotchCore/Support/UnreadableFile.h"
#include "NotchCore/System/BluetoothDeviceInfo.h"
#include "NotchCore/System/FocusInfo.h"
#include "NotchCore/System/NetworkInfo.h"
#include "NotchCore/System/PowerInfo.h"
#include "NotchCore/System/VolumeInfo.h"
#include "NotchCore/Tools/TimerInfo.h"
#include "NotchCore/Voice/Dictation.h"
#include "NotchCore/Voice/DictationEntry.h"
#include "NotchCore/Voice/ModelCard.h"
#include "NotchCore/Voice/VoiceSession.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace quillmere {

class ActivityEngine;
class Appearance;
class CalculatorModel;
class Clock;
class DefaultsStore;
class LoadMonitor;
class LoadSource;
class LocalCalendar;
class NotchState;
class NotificationSoundPlayer;
class Scheduler;
class SystemBridge;
class SystemControls;
class TimerService;

// The one observable model of everything the panel, its pages, the status menu and the settings
// windows show. Pages hold no service: they read the model, call its operations and use the tool
// and control objects it owns. Services never talk to views; their owners write results into the
// model, and the model reaches outward only through its handler closures, which do nothing while
// unset.
//
// Publication: a setter stores the value and emits <field>Changed() only when it differs from the
// stored one; `modify<Field>` edits in place and always emits. Four fields have a further effect,
// run inside the write that caused it, before the signal: a real change of
// `notificationPreferences` saves them and calls `notificationPreferencesHandler`; a real change
// of `toolsTab` starts or stops the load monitor and calls `toolsTabHandler`; every assignment of
// `activity` (by the activity engine only) calls `activityHandler`; a real change of
// `enabledTabs` settles the selected tabs.
//
// Whoever installs a handler that refers to an object holds that object weakly, so that the
// handler does nothing once the object is gone. Handlers are called synchronously. Main thread
// only.
class AppModel final : public QObject {
    Q_OBJECT

public:
    // The tabs of the shelf, tools and planner pages. Their raw values, the case names, are the
    // raw values of the module tabs that enable them.
    enum class ShelfTab { files, clipboard };
    enum class ToolsTab { calculator, timer, load };
    enum class PlannerTab { tasks, day };

    // One step of page turning: a page and the position of a tab in its enabled tab list (0 for
    // a page without tabs).
    struct Screen {
        NotchPage page = NotchPage::player;
        int tab = 0;

        friend bool operator==(const Screen&, const Screen&) = default;
    };

    // What the open panel shows: the device panel of the shown device activity, the hint that no
    // page is enabled, or the pages.
    class ExpandedContent {
    public:
        enum class Kind { device, empty, pages };

        static ExpandedContent device(const BluetoothDeviceInfo& info) {
            return ExpandedContent(Kind::device, info);
        }
        static ExpandedContent empty() { return ExpandedContent(Kind::empty, std::nullopt); }
        static ExpandedContent pages() { return ExpandedContent(Kind::pages, std::nullopt); }

        Kind kind() const { return kind_; }
        // The device of `device`; nullptr otherwise.
        const BluetoothDeviceInfo* deviceInfo() const { return device_ ? &*device_ : nullptr; }
        bool showsPages() const { return kind_ == Kind::pages; }

        friend bool operator==(const ExpandedContent&, const ExpandedContent&) = default;

    private:
        ExpandedContent(Kind kind, std::optional<BluetoothDeviceInfo> device)
            : kind_(kind), device_(std::move(device)) {}

        Kind kind_;
        std::optional<BluetoothDeviceInfo> device_;
    };

    // The answer of `toggleFocus()`: switched (with the new state), no shortcuts, or no access.
    class FocusToggle {
    public:
        enum class Kind { switched, noShortcuts, noAccess };

        static FocusToggle switched(bool isOn) { return FocusToggle(Kind::switched, isOn); }
        static FocusToggle noShortcuts() { return FocusToggle(Kind::noShortcuts, false); }
        static FocusToggle noAccess() { return FocusToggle(Kind::noAccess, false); }

        Kind kind() const { return kind_; }
        // The new state of the focus mode after `switched`; false otherwise.
        bool isOn() const { return isOn_; }

        friend bool operator==(const FocusToggle&, const FocusToggle&) = default;

    private:
        FocusToggle(Kind kind, bool isOn) : kind_(kind), isOn_(isOn) {}

        Kind kind_;
        bool isOn_;
    };

    // What the model runs on. `live()` gives the application's own: the system clock, the main
    // thread's scheduler, the shared appearance, the user's settings, the shared sound player,
    // the machine's load and (through no bridge) the live system bridge.
    struct Environment {
        Clock& clock;
        Scheduler& scheduler;
        // Must be the appearance the panel state reads.
        const Appearance& appearance;
        DefaultsStore& defaults;
        NotificationSoundPlayer& soundPlayer;
        std::shared_ptr<LoadSource> loadSource;
        // None: the live bridge.
        std::unique_ptr<SystemBridge> bridge;

        static Environment live();
    };

    // Builds the full initial state; starts nothing and calls no handler. `state` must outlive
    // the model.
    explicit AppModel(NotchState& state, QObject* parent = nullptr);
    AppModel(NotchState& state, Environment environment, QObject* parent = nullptr);
    ~AppModel() override;

    // Demo, snapshot and check modes; the delivered build runs none of them.
    static constexpr bool isDemoEnabled = false;
    static constexpr bool isSnapshotting = false;
    static constexpr bool isChecking = false;

    // ---- Owned objects, never replaced.

    NotchState& state() const { return state_; }
    CalculatorModel& calculator() const { return *calculator_; }
    TimerService& timers() const { return *timers_; }
    LoadMonitor& load() const { return *load_; }
    SystemControls& controls() const { return *controls_; }
    // The clock the model runs on; views that animate by the time follow it too.
    const Clock& clock() const { return clock_; }

    // ---- Observable state.

    const NowPlayingInfo& nowPlaying() const { return nowPlaying_; }
    void setNowPlaying(const NowPlayingInfo& value);
    void modifyNowPlaying(const std::function<void(NowPlayingInfo&)>& edit);

    const QList<NotchEvent>& events() const { return events_; }
    void setEvents(const QList<NotchEvent>& value);
    void modifyEvents(const std::function<void(QList<NotchEvent>&)>& edit);

    CalendarAccess calendarAccess() const { return calendarAccess_; }
    void setCalendarAccess(CalendarAccess value);

    // How many items of the calendars `events` leave out, over the limit of their calendar.
    int eventsLeftOut() const { return eventsLeftOut_; }
    void setEventsLeftOut(int value);

    // None until a battery is reported, and again once the machine reports none.
    const std::optional<PowerInfo>& power() const { return power_; }
    void setPower(const std::optional<PowerInfo>& value);
    void modifyPower(const std::function<void(std::optional<PowerInfo>&)>& edit);

    const VolumeInfo& volume() const { return volume_; }
    // The record as the machine reports it; a level the user picks goes through
    // setVolume(float), which also passes it on.
    void setVolume(const VolumeInfo& value);
    void modifyVolume(const std::function<void(VolumeInfo&)>& edit);

    const NetworkInfo& network() const { return network_; }
    void setNetwork(const NetworkInfo& value);
    void modifyNetwork(const std::function<void(NetworkInfo&)>& edit);

    const FocusInfo& focus() const { return focus_; }
    void setFocus(const FocusInfo& value);
    void modifyFocus(const std::function<void(FocusInfo&)>& edit);

    const QList<BluetoothDeviceInfo>& devices() const { return devices_; }
    void setDevices(const QList<BluetoothDeviceInfo>& value);
    void modifyDevices(const std::function<void(QList<BluetoothDeviceInfo>&)>& edit);

    const QList<NotchNotification>& notifications() const { return notifications_; }
    void setNotifications(const QList<NotchNotification>& value);
    void modifyNotifications(const std::function<void(QList<NotchNotification>&)>& edit);

    const QList<NotificationSender>& notificationSenders() const { return notificationSenders_; }
    void setNotificationSenders(const QList<NotificationSender>& value);
    void modifyNotificationSenders(const std::function<void(QList<NotificationSender>&)>& edit);

    // None while not yet known or while a check runs.
    std::optional<bool> focusShortcutsInstalled() const { return focusShortcutsInstalled_; }
    void setFocusShortcutsInstalled(std::optional<bool> value);

    const NotificationService::State& notificationState() const { return notificationState_; }
    void setNotificationState(const NotificationService::State& value);

    // Raised by every access re-check; the permission rows watch it to test again.
    int accessRevision() const { return accessRevision_; }
    void setAccessRevision(int value);

    const NotificationPreferences& notificationPreferences() const {
        return notificationPreferences_;
    }
    void setNotificationPreferences(const NotificationPreferences& value);
    void modifyNotificationPreferences(const std::function<void(NotificationPreferences&)>& edit);

    const QList<ShelfItem>& shelfItems() const { return shelfItems_; }
    void setShelfItems(const QList<ShelfItem>& value);
    void modifyShelfItems(const std::function<void(QList<ShelfItem>&)>& edit);

    const QList<ClipboardEntry>& clipboard() const { return clipboard_; }
    void setClipboard(const QList<ClipboardEntry>& value);
    void modifyClipboard(const std::function<void(QList<ClipboardEntry>&)>& edit);
    // Whether the latest copy was too large for the clipboard history to keep.
    bool clipboardTooLarge() const { return clipboardTooLarge_; }
    void setClipboardTooLarge(bool value);

    ShelfTab shelfTab() const { return shelfTab_; }
    void setShelfTab(ShelfTab value);

    const QSet<QUuid>& shelfSelection() const { return shelfSelection_; }
    void setShelfSelection(const QSet<QUuid>& value);
    void modifyShelfSelection(const std::function<void(QSet<QUuid>&)>& edit);

    ToolsTab toolsTab() const { return toolsTab_; }
    void setToolsTab(ToolsTab value);

    // Registering the panel hot key, or the dictation hot key, failed.
    bool hotKeyConflict() const { return hotKeyConflict_; }
    void setHotKeyConflict(bool value);
    bool voiceHotKeyConflict() const { return voiceHotKeyConflict_; }
    void setVoiceHotKeyConflict(bool value);

    // The live activity shown now; written by the activity engine only.
    const std::optional<NotchActivity>& activity() const;

    const VoiceSession& voice() const { return voice_; }
    void setVoice(const VoiceSession& value);
    void modifyVoice(const std::function<void(VoiceSession&)>& edit);

    // The dictation history, newest first.
    const QList<DictationEntry>& dictation() const { return dictation_; }
    void setDictation(const QList<DictationEntry>& value);
    void modifyDictation(const std::function<void(QList<DictationEntry>&)>& edit);
    // The history's file could not be read: where it is kept and why.
    const std::optional<UnreadableFile>& unreadableDictation() const {
        return unreadableDictation_;
    }
    void setUnreadableDictation(const std::optional<UnreadableFile>& value);
    // The history's last write failed, with the cause: what it holds lives in memory alone.
    const std::optional<FileProblem::Failure>& unsavedDictation() const {
        return unsavedDictation_;
    }
    void setUnsavedDictation(const std::optional<FileProblem::Failure>& value);

    // The speech model is installed and usable.
    bool isVoiceModelReady() const { return isVoiceModelReady_; }
    void setIsVoiceModelReady(bool value);

    const ModelCard::Status& voiceModel() const { return voiceModel_; }
    void setVoiceModel(const ModelCard::Status& value);

    const QList<NotchTask>& tasks() const { return tasks_; }
    void setTasks(const QList<NotchTask>& value);
    void modifyTasks(const std::function<void(QList<NotchTask>&)>& edit);

    ReminderAccess reminderAccess() const { return reminderAccess_; }
    void setReminderAccess(ReminderAccess value);

    // How many items of the lists `tasks` leave out, over the limit of their list.
    int tasksLeftOut() const { return tasksLeftOut_; }
    void setTasksLeftOut(int value);

    // Tasks ticked off during this run, kept so that they can be unticked.
    const QList<NotchTask>& completedTasks() const { return completedTasks_; }
    void setCompletedTasks(const QList<NotchTask>& value);
    void modifyCompletedTasks(const std::function<void(QList<NotchTask>&)>& edit);

    const QList<FocusBlock>& focusBlocks() const { return focusBlocks_; }
    void setFocusBlocks(const QList<FocusBlock>& value);
    void modifyFocusBlocks(const std::function<void(QList<FocusBlock>&)>& edit);

    PlannerTab plannerTab() const { return plannerTab_; }
    void setPlannerTab(PlannerTab value);

    // Where the shown dictation's text goes.
    Dictation::Target voiceTarget() const { return voiceTarget_; }
    void setVoiceTarget(Dictation::Target value);

    const QList<Note>& notes() const { return notes_; }
    void setNotes(const QList<Note>& value);
    void modifyNotes(const std::function<void(QList<Note>&)>& edit);

    // A note write is pending or has failed.
    bool notesUnsaved() const { return notesUnsaved_; }
    void setNotesUnsaved(bool value);

    // The notes file could not be read; where it is kept now.
    const std::optional<QString>& unreadableNotesFile() const { return unreadableNotesFile_; }
    void setUnreadableNotesFile(const std::optional<QString>& value);
    // While the notes file cannot be opened and stays in place unread: the system's error number.
    int notesReadError() const { return notesReadError_; }
    void setNotesReadError(int value);
    // The system's error number for the last failed note write; 0 when none was given.
    int notesWriteError() const { return notesWriteFailure_.errorNumber; }
    void setNotesWriteError(int value);
    // The same failure with what it was about, the notes file or its folder, and the file.
    const FileProblem::Failure& notesWriteFailure() const { return notesWriteFailure_; }
    void setNotesWriteFailure(const FileProblem::Failure& value);
    // A damaged notes file that was set aside, at this start or an earlier one, until the user
    // dismisses the notice (kept in the settings under "notes.damagedFile"): where it lies.
    std::optional<QString> damagedNotesFile() const;
    // What lies there is another program's version of the file that a write replaced, not the
    // notes file as it was ("notes.damagedFile.othersVersion").
    bool damagedNotesFileIsOthersVersion() const;
    void setDamagedNotesFile(const std::optional<QString>& value, bool othersVersion = false);

    // The last removed note, kept for one undo.
    const std::optional<Note>& removedNote() const { return removedNote_; }
    void setRemovedNote(const std::optional<Note>& value);

    // The current time as the views see it.
    Date tick() const { return tick_; }
    void setTick(Date value);

    // Dictation into a new note; set while the voice and notes modules are both on. Every
    // assignment publishes.
    const std::function<void()>& voiceNoteHandler() const { return voiceNoteHandler_; }
    void setVoiceNoteHandler(std::function<void()> handler);

    // The focus mode can be read and switched.
    bool isFocusAvailable() const { return isFocusAvailable_; }
    void setIsFocusAvailable(bool value);

    const TabSet& enabledTabs() const { return enabledTabs_; }
    void setEnabledTabs(const TabSet& value);
    void modifyEnabledTabs(const std::function<void(TabSet&)>& edit);

    // ---- Plain members.

    // The remembered persistent activity of each kind.
    const std::map<NotchActivity::Kind, NotchActivity>& baseActivities() const;
    // An automatic dismissal of the shown activity is pending.
    bool hasPendingDismissal() const;
    // The Wi-Fi name permission was asked for in this run.
    bool askedNetworkName() const { return askedNetworkName_; }

    // ---- Handlers: set by their owners, called by the operations named.

    // send()
    std::function<void(const MediaCommand&)> mediaCommandHandler;
    // setVolume(), toggleMute(), setWiFi(), requestNetworkNameAccess()
    std::function<void(float)> volumeHandler;
    std::function<void(bool)> muteHandler;
    std::function<void(bool)> wifiHandler;
    std::function<void()> requestNetworkName;
    // open(); also used directly by pages for the application's own fixed addresses.
    std::function<void(const QUrl&)> openURLHandler;
    // copyToPasteboard(), removeFromClipboard(), clearClipboard()
    std::function<bool(const ClipboardEntry&)> clipboardCopyHandler;
    std::function<void(const QSet<QUuid>&)> clipboardRemoveHandler;
    std::function<void()> clipboardClearHandler;
    // A real change of `notificationPreferences`.
    std::function<void(const NotificationPreferences&)> notificationPreferencesHandler;
    // checkFocusShortcuts(), recheckAccess(), toggleFocus()
    std::function<void()> focusShortcutsCheckHandler;
    std::function<void()> accessRecheckHandler;
    std::function<bool(bool)> focusToggleHandler;
    // openSettings()
    std::function<void()> openSettingsHandler;
    // A real change of `toolsTab`.
    std::function<void(ToolsTab)> toolsTabHandler;
    // toggleDictation(), cancelDictation(), copyDictation(), removeDictation(), clearDictation(),
    // retryDictation(), performVoiceModel()
    std::function<void()> voiceToggleHandler;
    std::function<void()> voiceCancelHandler;
    std::function<bool(const DictationEntry&)> dictationCopyHandler;
    std::function<void(const QUuid&)> dictationRemoveHandler;
    std::function<void()> dictationClearHandler;
    std::function<void()> dictationRetryHandler;
    std::function<void(ModelCard::Action)> voiceModelHandler;
    // toggleTask(), proposeFocusBlock(), removeFocusBlock()
    std::function<bool(const QString& taskID, bool completed)> taskCompleteHandler;
    std::function<void(const QList<FocusBlock>&)> focusBlocksHandler;
    // openNote(), removeNote(), restoreNote(), retryNotes()
    std::function<void(const std::optional<QUuid>&)> noteOpenHandler;
    std::function<void(const QUuid&)> noteRemoveHandler;
    std::function<void(const Note&)> noteRestoreHandler;
    std::function<void()> noteRetryHandler;
    // turnPage(), showPage(), collapsePanel(): the navigator's animated forms.
    std::function<void(int step)> pageTurnHandler;
    std::function<void(int index)> pageSelectHandler;
    std::function<void()> collapseHandler;
    // A finished countdown or stage of the timer service.
    std::function<void(TimerInfo::Stage)> timerFinishHandler;

    // Every assignment of `activity`, also when it did not change.
    using ActivityHandler = std::function<void(const std::optional<NotchActivity>&)>;
    const ActivityHandler& activityHandler() const;
    void setActivityHandler(ActivityHandler handler);

    // ---- Live activities.

    // Offers an activity; it shows unless a more important one of another kind is shown.
    void present(const NotchActivity& activity);
    // Forgets the kind's remembered activity; when that kind is shown, the best remembered one
    // returns.
    void endActivity(NotchActivity::Kind kind);
    // Forgets everything and shows nothing.
    void dismissActivity();

    // Sets `tick`, then lets the timer service and the load monitor catch up.
    void advanceTick(Date date);

    // ---- Tabs, screens and page turning.

    // The enabled tabs of each tabbed page, in tab order; all of them when none is enabled.
    QList<ShelfTab> shelfTabs() const;
    QList<ToolsTab> toolsTabs() const;
    QList<PlannerTab> plannerTabs() const;
    // The number of screens of a page: its enabled tabs, or 1.
    int tabCount(NotchPage page) const;
    // The position of the page's selected tab in its enabled list; 0 when absent or untabbed.
    int tabIndex(NotchPage page) const;
    // Every screen of the enabled pages, in page order.
    QList<Screen> screens() const;
    Screen screen() const;
    // One step through the screens (or, without tab paging, the pages); whether anything moved.
    bool advanceScreen(int step);
    // Through the navigator when it is there, else directly.
    void turnPage(int step);
    void showPage(int index);
    // Nothing for a page that is not enabled.
    void showPage(NotchPage page);
    void collapsePanel();
    // The load monitor samples only while the tools page is visible on its load tab.
    void setToolsVisible(bool visible);
    // Typed characters go to the calculator: the tools page is current on its calculator tab.
    bool isCalculating() const;
    ExpandedContent expandedContent() const;

    // ---- Media, system, links.

    void send(const MediaCommand& command);
    // Clamps to 0...1 (not a number counts as 0), shows the level at once, unmutes for a level
    // above 0, then passes it on.
    void setVolume(float level);
    void toggleMute();
    void setWiFi(bool on);
    // Asks once per run.
    void requestNetworkNameAccess();
    // Opens a link that came from outside data. Only web links (http, https) are opened; others
    // are refused and logged.
    void open(const QUrl& url);
    static bool isWebLink(const QUrl& url);
    void openSettings();

    // ---- Dictation and the speech model.

    bool isDictating() const;
    bool canDictate() const { return static_cast<bool>(voiceToggleHandler); }
    // The feed of the dictation controller: stores the session and its target and shows the
    // phase as the voice activity (an idle session ends it).
    void apply(const VoiceSession& session, Dictation::Target target);
    void toggleDictation();
    void cancelDictation();
    bool copyDictation(const DictationEntry& entry);
    void removeDictation(const QUuid& id);
    void clearDictation();
    // Writes the history again after a failed write.
    void retryDictation();
    void performVoiceModel(ModelCard::Action action);

    // ---- Notes.

    bool canDictateNote() const { return static_cast<bool>(voiceNoteHandler_); }
    bool isDictatingNote() const;
    VoicePhase noteVoicePhase() const;
    // The failure of a note dictation worth showing; a note that could not be stored is reported
    // elsewhere.
    std::optional<VoiceError> noteVoiceError() const;
    // The notes page may start, or stop its own, dictation: never in the middle of a recognition,
    // an insertion or a recording into a text field.
    bool canToggleNoteDictation() const;
    // None: a new note.
    void openNote(const std::optional<QUuid>& id);
    void dictateNote();
    // Removal with one level of undo.
    void removeNote(const QUuid& id);
    void restoreNote();
    void forgetRemovedNote();
    void retryNotes();
    // The user has read that the notes file was damaged and set aside.
    void dismissDamagedNotes();

    // ---- Calendar.

    // The events that start on the day of `day`, by start; equal starts keep their order.
    QList<NotchEvent> events(Date day) const;
    // The first timed event in progress at `tick`. All-day events are never reported.
    std::optional<NotchEvent> ongoingEvent() const;

    // ---- Planner.

    // `tasks` without the ones ticked off in this run.
    QList<NotchTask> openTasks() const;
    QList<TaskSection> taskSections() const;
    QList<DaySlot> daySlots() const;
    // Gaps of at least 30 minutes today.
    QList<DaySlot> freeSlots() const;
    // Ticks an open task off or a ticked one back on; whether the change was made.
    bool toggleTask(const QString& id);
    void forgetCompletedTasks();
    // Books a block in the first free gap of today that holds it on the 5-minute grid.
    std::optional<FocusBlock> proposeFocusBlock(double duration);
    void removeFocusBlock(const QString& id);

    // ---- Shelf.

    // The number of files added; a file already on the shelf is skipped.
    int addToShelf(const QList<QUrl>& urls);
    void removeFromShelf(const QSet<QUuid>& ids);
    void clearShelf();
    void toggleShelfSelection(const QUuid& id);
    // Drops the items whose files are gone.
    void refreshShelf();
    QList<ShelfItem> selectedShelfItems() const;
    // Several selected items travel together when the dragged one is among them.
    ShelfDrag dragging(const ShelfItem& item) const;

    // ---- Clipboard.

    bool copyToPasteboard(const ClipboardEntry& entry);
    void removeFromClipboard(const QSet<QUuid>& ids);
    void clearClipboard();

    // ---- Notifications.

    // Intake of one mirrored notification.
    void receive(const NotchNotification& notification);
    void clearNotifications();
    // Edits the list the current filter reads.
    void setNotificationAllowed(bool allowed, const QString& bundleID);

    // ---- Focus and access.

    FocusToggle toggleFocus();
    void checkFocusShortcuts();
    void recheckAccess();

    // ---- Sample data.

    // Fills the model with the demo scene around `now`: a playing track, a day of events, a
    // charging battery, Wi-Fi and earbuds, notifications, clipboard entries, tasks, a focus block
    // and notes. Persists nothing and calls no handler.
    void loadSampleData(Date now);
    // The Russian text in a Russian interface, the English one otherwise.
    static QString demoText(const QString& russian, const QString& english);

signals:
    void nowPlayingChanged();
    void eventsChanged();
    void calendarAccessChanged();
    void eventsLeftOutChanged();
    void powerChanged();
    void volumeChanged();
    void networkChanged();
    void focusChanged();
    void devicesChanged();
    void notificationsChanged();
    void notificationSendersChanged();
    void focusShortcutsInstalledChanged();
    void notificationStateChanged();
    void accessRevisionChanged();
    void notificationPreferencesChanged();
    void shelfItemsChanged();
    void clipboardChanged();
    void clipboardTooLargeChanged();
    void shelfTabChanged();
    void shelfSelectionChanged();
    void toolsTabChanged();
    void hotKeyConflictChanged();
    void voiceHotKeyConflictChanged();
    void activityChanged();
    void voiceChanged();
    void dictationChanged();
    void unreadableDictationChanged();
    void unsavedDictationChanged();
    void isVoiceModelReadyChanged();
    void voiceModelChanged();
    void tasksChanged();
    void reminderAccessChanged();
    void tasksLeftOutChanged();
    void completedTasksChanged();
    void focusBlocksChanged();
    void plannerTabChanged();
    void voiceTargetChanged();
    void notesChanged();
    void notesUnsavedChanged();
    void unreadableNotesFileChanged();
    void notesReadErrorChanged();
    void notesWriteErrorChanged();
    void damagedNotesFileChanged();
    void removedNoteChanged();
    void tickChanged();
    void voiceNoteHandlerChanged();
    void isFocusAvailableChanged();
    void enabledTabsChanged();

private:
    // Calls a copy, so that a handler which replaces itself is not destroyed while it runs.
    template <typename Handler, typename... Args>
    static void call(const Handler& handler, Args&&... args) {
        if (handler) {
            const Handler copy = handler;
            copy(std::forward<Args>(args)...);
        }
    }
    template <typename T> void assign(T& field, const T& value, void (AppModel::*changed)());
    template <typename T>
    void modify(T& field, const std::function<void(T&)>& edit, void (AppModel::*changed)());

    void notificationPreferencesEffect(const NotificationPreferences& before);
    void toolsTabEffect(ToolsTab before);
    void enabledTabsEffect(const TabSet& before);

    void settleTabs();
    void showScreen(const Screen& screen);
    void remember(const NotchNotification& notification);

    NotchState& state_;
    Clock& clock_;
    const Appearance& appearance_;
    DefaultsStore& defaults_;
    NotificationSoundPlayer& soundPlayer_;

    std::unique_ptr<CalculatorModel> calculator_;
    std::unique_ptr<TimerService> timers_;
    std::unique_ptr<LoadMonitor> load_;
    std::unique_ptr<SystemControls> controls_;
    std::unique_ptr<ActivityEngine> engine_;

    NowPlayingInfo nowPlaying_;
    QList<NotchEvent> events_;
    CalendarAccess calendarAccess_ = CalendarAccess::unknown;
    int eventsLeftOut_ = 0;
    std::optional<PowerInfo> power_;
    VolumeInfo volume_;
    NetworkInfo network_;
    FocusInfo focus_;
    QList<BluetoothDeviceInfo> devices_;
    QList<NotchNotification> notifications_;
    QList<NotificationSender> notificationSenders_;
    std::optional<bool> focusShortcutsInstalled_;
    NotificationService::State notificationState_ = NotificationService::State::idle();
    int accessRevision_ = 0;
    NotificationPreferences notificationPreferences_;
    QList<ShelfItem> shelfItems_;
    QList<ClipboardEntry> clipboard_;
    bool clipboardTooLarge_ = false;
    ShelfTab shelfTab_ = ShelfTab::files;
    QSet<QUuid> shelfSelection_;
    ToolsTab toolsTab_ = ToolsTab::calculator;
    bool hotKeyConflict_ = false;
    bool voiceHotKeyConflict_ = false;
    VoiceSession voice_;
    QList<DictationEntry> dictation_;
    std::optional<UnreadableFile> unreadableDictation_;
    std::optional<FileProblem::Failure> unsavedDictation_;
    bool isVoiceModelReady_ = false;
    ModelCard::Status voiceModel_ = ModelCard::Status::off();
    QList<NotchTask> tasks_;
    ReminderAccess reminderAccess_ = ReminderAccess::unknown;
    int tasksLeftOut_ = 0;
    QList<NotchTask> completedTasks_;
    QList<FocusBlock> focusBlocks_;
    PlannerTab plannerTab_ = PlannerTab::tasks;
    Dictation::Target voiceTarget_ = Dictation::Target::field;
    QList<Note> notes_;
    bool notesUnsaved_ = false;
    std::optional<QString> unreadableNotesFile_;
    int notesReadError_ = 0;
    FileProblem::Failure notesWriteFailure_;
    std::optional<Note> removedNote_;
    Date tick_ = 0;
    std::function<void()> voiceNoteHandler_;
    bool isFocusAvailable_ = true;
    TabSet enabledTabs_;

    bool askedNetworkName_ = false;
};

// The case names, which are also the raw values of the module tabs that enable the tabs.
QString rawValue(AppModel::ShelfTab tab);
QString rawValue(AppModel::ToolsTab tab);
QString rawValue(AppModel::PlannerTab tab);
// The localized titles of the tab chips.
QString title(AppModel::ShelfTab tab);
QString title(AppModel::ToolsTab tab);
QString title(AppModel::PlannerTab tab);
// The symbol names the tab chips draw.
QString symbol(AppModel::ShelfTab tab);
QString symbol(AppModel::ToolsTab tab);
QString symbol(AppModel::PlannerTab tab);

template <> struct OptionTraits<AppModel::ShelfTab> {
    static constexpr std::array cases{AppModel::ShelfTab::files, AppModel::ShelfTab::clipboard};
};
template <> struct OptionTraits<AppModel::ToolsTab> {
    static constexpr std::array cases{AppModel::ToolsTab::calculator, AppModel::ToolsTab::timer,
                                      AppModel::ToolsTab::load};
};
template <> struct OptionTraits<AppModel::PlannerTab> {
    static constexpr std::array cases{AppModel::PlannerTab::tasks, AppModel::PlannerTab::day};
};

} // namespace quillmere
