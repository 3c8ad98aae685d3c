/*
 * Builds each module's live service from the shared defaults store and the one inotify hub. The
 * calendar and reminder services get the same setup: callables that read the "calendar.folder"
 * setting again on each call, a fresh folder watcher per request, and one file reader made on
 * first need. The notes store comes with a follower for its file and a maker for editor windows.
 * Voice wires one speech engine, an audio recorder and a clipboard text inserter into a dictation,
 * and hands the inserter to small callbacks.
 */
#include "Quillmere/LiveModuleServices.h"

#include "NotchCore/CalendarKit/CalendarService.h"
#include "NotchCore/CalendarKit/InotifyFolderWatcher.h"
#include "NotchCore/CalendarKit/VdirCalendarService.h"
#include "NotchCore/CalendarKit/VdirFolder.h"
#include "NotchCore/Media/LiveMediaController.h"
#include "NotchCore/Notes/NoteStore.h"
#include "NotchCore/Notifications/InotifyDatabaseWatcher.h"
#include "NotchCore/Notifications/LiveNotificationMirror.h"
#include "NotchCore/Notifications/NotificationMirror.h"
#include "NotchCore/PlannerKit/ReminderService.h"
#include "NotchCore/PlannerKit/VdirReminderService.h"
#include "NotchCore/Shelf/QtPasteboard.h"
#include "NotchCore/Shelf/ShelfController.h"
#include "NotchCore/Support/DefaultsStore.h"
#include "NotchCore/Support/InotifyHub.h"
#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/OwnFile.h"
#include "NotchCore/Support/QtScheduler.h"
#include "NotchCore/Support/SharedPollScheduler.h"
#include "NotchCore/Support/SystemClock.h"
#include "NotchCore/System/LiveSystemController.h"
#include "NotchCore/System/SystemController.h"
#include "NotchCore/Voice/AudioRecorder.h"
#include "NotchCore/Voice/Dictation.h"
#include "NotchCore/Voice/DictationStore.h"
#include "NotchCore/Voice/TextInserter.h"
#include "NotchUI/Notes/NoteEditorWindowController.h"
#include "NotchVoice/SpeechServices.h"

namespace quillmere {

std::unique_ptr<MediaController> LiveModuleServices::makeMedia(AppModel& model) {
    return std::make_unique<LiveMediaController>(model, true);
}

namespace {

// Reads the setting on every call, so a changed folder is picked up the next time the service
// asks. `defaults` is held by reference and must outlive the callable.
std::function<QString()> vdirRoot(const DefaultsStore& defaults) {
    return [&defaults] {
        return VdirFolder::root(defaults.stringValue(QStringLiteral("calendar.folder")));
    };
}

// The same setting, turned into the list of folders to try.
std::function<QStringList()> vdirCandidates(const DefaultsStore& defaults) {
    return [&defaults] {
        return VdirFolder::candidates(defaults.stringValue(QStringLiteral("calendar.folder")));
    };
}

// Each call makes a new watcher on the shared hub, so every service or folder can have its own
// watcher.
std::function<std::unique_ptr<FolderWatcher>()> inotifyWatcher(InotifyHub& inotify) {
    return [&inotify] { return std::make_unique<InotifyFolderWatcher>(inotify); };
}

} // namespace

// Made on the first call from either the calendar or the reminders, then shared by both; it lives
// as long as the last holder.
std::shared_ptr<OwnFileReader> LiveModuleServices::calendarFiles() {
    if (!calendarFiles_) {
        calendarFiles_ = std::make_shared<OwnFileReader>(Log::calendar());
    }
    return calendarFiles_;
}

std::unique_ptr<CalendarService> LiveModuleServices::makeCalendar() {
    return std::make_unique<VdirCalendarService>(
        VdirCalendarService::Setup{.root = vdirRoot(defaults_),
                                   .scheduler = QtScheduler::shared(),
                                   .clock = SystemClock::shared(),
                                   .makeWatcher = inotifyWatcher(inotify_),
                                   .candidates = vdirCandidates(defaults_),
                                   .files = calendarFiles()});
}

std::unique_ptr<ReminderService> LiveModuleServices::makeReminders() {
    return std::make_unique<VdirReminderService>(
        VdirReminderService::Setup{.root = vdirRoot(defaults_),
                                   .scheduler = QtScheduler::shared(),
                                   .clock = SystemClock::shared(),
                                   .makeWatcher = inotifyWatcher(inotify_),
                                   .candidates = vdirCandidates(defaults_),
                                   .files = calendarFiles()});
}

// The file path is taken for the follower before the store is moved into `notes`, since `store` is
// empty after the move.
std::optional<ModuleServices::Notes> LiveModuleServices::makeNotes() {
    Notes notes;
    auto store = std::make_unique<NoteStore>(std::nullopt, NoteStore::Mover{},
                                             NoteStore::maximumFileSize, nullptr, notesOthers_);
    notes.follow = notesFollower(store->filePath(), inotify_, SharedPollScheduler::shared());
    notes.store = std::move(store);
    // Only the defaults store is captured, not this object, so the editor maker depends on that
    // store alone.
    DefaultsStore* defaults = &defaults_;
    notes.makeEditor = [defaults](NoteEditor::Write write,
                                  NoteEditor::Text text) -> std::unique_ptr<NoteEditor> {
        return std::make_unique<NoteEditorWindowController>(std::move(write), std::move(text),
                                                            QtScheduler::shared(), *defaults);
    };
    return notes;
}

std::function<std::unique_ptr<WatchedFile>(std::function<void()>)>
LiveModuleServices::notesFollower(const QString& path, InotifyHub& inotify, Scheduler& scheduler) {
    // The path is copied and the hub and scheduler are held by pointer; each call makes a new
    // watched file that runs `changed` on each change.
    return [path, inotify = &inotify, scheduler = &scheduler](std::function<void()> changed) {
        return std::make_unique<WatchedFile>(path, *inotify, *scheduler, Log::notes(),
                                             QStringLiteral("файла заметок"), std::move(changed));
    };
}

std::unique_ptr<ShelfController> LiveModuleServices::makeShelf(AppModel& model) {
    return std::make_unique<ShelfController>(model, std::make_unique<QtPasteboard>(),
                                             QtScheduler::shared(), SystemClock::shared());
}

std::unique_ptr<SystemController> LiveModuleServices::makeSystem(AppModel& model) {
    return std::make_unique<LiveSystemController>(model, inotify_);
}

std::unique_ptr<NotificationMirror> LiveModuleServices::makeNotifications() {
    // The empty braces leave those members of the environment value-initialized. The last member
    // makes database watchers on the shared hub, captured by reference, so this object must
    // outlive the mirror.
    return std::make_unique<LiveNotificationMirror>(LiveNotificationMirror::Environment{
        SystemClock::shared(),
        SharedPollScheduler::shared(),
        defaults_,
        {},
        {},
        {},
        {},
        {},
        [&inotify = inotify_] { return std::make_unique<InotifyDatabaseWatcher>(inotify); }});
}

std::optional<ModuleServices::Voice> LiveModuleServices::makeVoice() {
    // The on-device engine is the only one; without its model every dictation stops with the
    // model missing.
    SpeechServices speech = SpeechServices::make(defaults_);
    // One engine only; the vector is copied into the `engineAvailable` callback by value, so that
    // callback keeps the engine alive.
    std::vector<std::shared_ptr<TranscriptionEngine>> engines{speech.engine};

    Voice voice;
    voice.downloader = std::move(speech.downloader);
    // The dictation gets a raw pointer to the history; moving the unique_ptr into `voice.history`
    // afterwards keeps the object at the same address.
    auto history = std::make_unique<DictationStore>();
    auto inserter =
        std::make_unique<TextInserter>(std::make_unique<QtPasteboard>(), QtScheduler::shared());
    // Taken before the inserter is moved into the dictation. After that move, `text` is the only
    // handle left for `copyText` and the clipboard-write handler, and they rely on the dictation
    // keeping the inserter alive.
    TextInserter* text = inserter.get();
    voice.dictation = std::make_unique<Dictation>(
        std::make_unique<AudioRecorder>(SystemClock::shared()), engines, std::move(inserter),
        history.get(), Dictation::Settings{}, [] { return AudioRecorder::isGranted(); },
        [] { return false; }, SystemClock::shared());
    voice.history = std::move(history);
    voice.copyText = [text](const QString& value) { return text->copy(value); };
    // Answers with the availability of the first local engine and false when there is none: with
    // only a non-local engine, false.
    voice.engineAvailable = [engines] {
        for (const auto& engine : engines) {
            if (engine->kind() == TranscriptionKind::local) {
                return engine->isAvailable();
            }
        }
        return false;
    };
    voice.requestMicrophone = [](std::function<void(bool)> done) {
        AudioRecorder::requestAccess(std::move(done));
    };
    // Sets the inserter's hook for its own writes; ModuleSwitches routes it to the shelf so those
    // writes stay out of the clipboard history.
    voice.setOwnClipboardWriteHandler = [text](std::function<void()> handler) {
        text->onOwnWrite = std::move(handler);
    };
    return voice;
}

} // namespace quillmere
