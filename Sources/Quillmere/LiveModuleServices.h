#pragma once

#include "NotchCore/Notes/NoteStore.h"
#include "Quillmere/ModuleServices.h"

#include <memory>

namespace quillmere {

class DefaultsStore;
class InotifyHub;
class OwnFileReader;
class Scheduler;

// The services this build has: the media controller over the now-playing bridge with the players'
// own interface as fallback; calendar events and to-dos from the vdir folders (the
// "calendar.folder" setting, else ~/.calendars, else $XDG_DATA_HOME/calendars); the notes store
// with its editor window; the shelf's clipboard history over the desktop's clipboard; the system
// controller over the machine's daemons and sound server; the notification mirror over the
// recorder program. The other modules have no service of
// their own yet; they still switch on and off.
class LiveModuleServices final : public ModuleServices {
public:
    // `defaults` holds the calendar folder setting, the note editor's frame and the notification
    // mirror's access flag; every watch on files goes through `inotify`, the program's one
    // instance. Both must outlive the services. `notesOthers`: who else may write the notes file.
    LiveModuleServices(DefaultsStore& defaults, InotifyHub& inotify,
                       NoteStore::Others notesOthers = NoteStore::Others::programs)
        : defaults_(defaults), inotify_(inotify), notesOthers_(notesOthers) {}

    std::unique_ptr<MediaController> makeMedia(AppModel& model) override;
    std::unique_ptr<SystemController> makeSystem(AppModel& model) override;
    std::unique_ptr<CalendarService> makeCalendar() override;
    std::unique_ptr<ReminderService> makeReminders() override;
    std::unique_ptr<ShelfController> makeShelf(AppModel& model) override;
    std::unique_ptr<NotificationMirror> makeNotifications() override;
    // notes.json in the application folder, followed for other programs' writes, and the editor
    // window.
    std::optional<Notes> makeNotes() override;
    // How the notes module follows the notes file at `path`: through `inotify`, polled on
    // `scheduler` where the system refuses. Both must outlive what it makes.
    static std::function<std::unique_ptr<WatchedFile>(std::function<void()>)>
    notesFollower(const QString& path, InotifyHub& inotify, Scheduler& scheduler);
    // The microphone through the sound server, the history in dictation.json, the text pasted
    // with XTest through the clipboard, and the speech engines this build has.
    std::optional<Voice> makeVoice() override;

private:
    std::shared_ptr<OwnFileReader> calendarFiles();

    DefaultsStore& defaults_;
    InotifyHub& inotify_;
    const NoteStore::Others notesOthers_;
    // The calendar's and the planner's one store: what there is not the user's is named once.
    std::shared_ptr<OwnFileReader> calendarFiles_;
};

} // namespace quillmere
