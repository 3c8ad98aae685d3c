#pragma once

#include <QPointer>

#include <functional>
#include <memory>

namespace quillmere {

class AppModel;
class CalendarService;
class Clock;
class DefaultsStore;
class MediaController;
class ModuleServices;
class NotificationMirror;
class Preferences;
class ReminderService;
class ShelfController;
class SystemController;
class NotesSwitch;
class VoiceSwitch;

// Owns each module's service exactly while the user has the module on. Every switch is
// idempotent, so the module pass can run any number of times; a module that stays on keeps its
// service across passes. Switching off stops the service and puts the model's fields back to
// their empty state. Main thread only.
class ModuleSwitches {
public:
    // `services`, `preferences`, `clock` and `defaults` must outlive the switches.
    ModuleSwitches(AppModel& model, Preferences& preferences, ModuleServices& services,
                   Clock& clock, DefaultsStore& defaults);
    ~ModuleSwitches();
    ModuleSwitches(const ModuleSwitches&) = delete;
    ModuleSwitches& operator=(const ModuleSwitches&) = delete;

    // The pages changed: the status menu's page items and the navigator's keys follow.
    std::function<void()> onPagesApplied;
    // The end of every pass: hot keys and the focus hold.
    std::function<void()> onPassEnd;
    // Whether the status menu's access item shows (the mirror waits for access).
    std::function<void(bool)> onNotificationAccessNeeded;
    // The mirror changed state (after the model has it): the focus hold follows.
    std::function<void()> onNotificationStateApplied;

    // The whole pass, read from the preferences.
    void applyModules();
    // The enabled tabs into the model and the shelf.
    void applyTabs();

    void setMedia(bool on);
    void setSystem(bool on);
    void setCalendar(bool on);
    void setPlanner(bool on);
    void setShelf(bool on);
    void setNotifications(bool on);
    // The tools page's view; off, the timer stops and the load sampling ends.
    void setTools(bool on);
    void setVoice(bool on);
    void setNotes(bool on);
    // Dictation into notes while both modules are on.
    void wireVoiceNotes();
    // The clock's step for dictation: an idle speech model is released.
    void tickDictation();
    // At quit: the note editor's unsaved edits and a failed notes or dictation history write.
    void flushNotes();

    // The clipboard now holds our own write (dictation's insert or restore): the shelf's history
    // does not record it. Nothing while the shelf is off.
    void ignoreOwnClipboardWrite();

    // Asks every running service to test its permissions again.
    void recheckAccess();
    // Everything off, for shutdown.
    void stopAll();

    bool isMediaOn() const { return mediaOn_; }
    bool isSystemOn() const { return systemOn_; }
    bool isCalendarOn() const { return calendarOn_; }
    bool isPlannerOn() const { return plannerOn_; }
    bool isShelfOn() const { return shelfOn_; }
    bool isNotificationsOn() const { return notificationsOn_; }
    bool isToolsOn() const { return toolsOn_; }
    bool isVoiceOn() const;
    bool isNotesOn() const;
    VoiceSwitch& voice() const { return *voice_; }
    NotesSwitch& notes() const { return *notes_; }

private:
    QPointer<AppModel> model_;
    Preferences& preferences_;
    ModuleServices& services_;
    Clock& clock_;
    DefaultsStore& defaults_;

    // A module can be on without a service while this build has none for it.
    bool mediaOn_ = false, systemOn_ = false, calendarOn_ = false, plannerOn_ = false,
         shelfOn_ = false, notificationsOn_ = false, toolsOn_ = false;
    std::unique_ptr<MediaController> media_;
    std::unique_ptr<SystemController> system_;
    std::unique_ptr<CalendarService> calendar_;
    std::shared_ptr<ReminderService> reminders_;
    std::unique_ptr<ShelfController> shelf_;
    std::unique_ptr<NotificationMirror> notifications_;
    std::unique_ptr<VoiceSwitch> voice_;
    std::unique_ptr<NotesSwitch> notes_;
};

} // namespace quillmere
