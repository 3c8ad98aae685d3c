#pragma once

#include "NotchCore/CalendarKit/CalendarService.h"
#include "NotchCore/Media/MediaController.h"
#include "NotchCore/Notes/NoteEditor.h"
#include "NotchCore/Notes/NoteStorage.h"
#include "NotchCore/Notifications/NotificationMirror.h"
#include "NotchCore/PlannerKit/ReminderService.h"
#include "NotchCore/Shelf/ShelfController.h"
#include "NotchCore/Support/WatchedFile.h"
#include "NotchCore/System/SystemController.h"
#include "NotchCore/Voice/DictationController.h"
#include "NotchCore/Voice/DictationHistory.h"
#include "NotchCore/Voice/SpeechModelDownloader.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quillmere {

class AppModel;

// Makes the service of a module when the module is switched on. A module whose service this
// build does not have yet gets none; the module still counts as on.
class ModuleServices {
public:
    virtual ~ModuleServices() = default;
    virtual std::unique_ptr<MediaController> makeMedia(AppModel& model) = 0;
    virtual std::unique_ptr<SystemController> makeSystem(AppModel& model) = 0;
    virtual std::unique_ptr<CalendarService> makeCalendar() = 0;
    virtual std::unique_ptr<ReminderService> makeReminders() = 0;
    virtual std::unique_ptr<ShelfController> makeShelf(AppModel& model) = 0;
    virtual std::unique_ptr<NotificationMirror> makeNotifications() = 0;

    // What the voice module runs on while it is on.
    struct Voice {
        std::unique_ptr<DictationHistory> history;
        std::unique_ptr<DictationController> dictation;
        std::unique_ptr<SpeechModelDownloader> downloader;
        // Puts a history entry's text on the clipboard; whether it did.
        std::function<bool(const QString&)> copyText;
        // The speech engine can be used now.
        std::function<bool()> engineAvailable;
        // Asks for microphone access; the answer arrives on the main thread.
        std::function<void(std::function<void(bool)>)> requestMicrophone;
        // Opens the desktop's microphone settings, where there are any.
        std::function<void()> openMicrophoneSettings;
        // Gives the dictation the callback for each clipboard write it makes for itself.
        std::function<void(std::function<void()>)> setOwnClipboardWriteHandler;
    };
    // None: this build has no dictation; the module still switches.
    virtual std::optional<Voice> makeVoice() { return std::nullopt; }

    // What the notes module runs on while it is on.
    struct Notes {
        std::unique_ptr<NoteStorage> store;
        std::function<std::unique_ptr<NoteEditor>(NoteEditor::Write, NoteEditor::Text)> makeEditor;
        // Follows the notes file for what other programs write to it, calling `changed` after
        // each change; none: only an open editor looks at it again.
        std::function<std::unique_ptr<WatchedFile>(std::function<void()> changed)> follow;
    };
    virtual std::optional<Notes> makeNotes() { return std::nullopt; }
};

} // namespace quillmere
