#include "Quillmere/LiveModuleServices.h"

#include "NotchCore/CalendarKit/CalendarService.h"
#include "NotchCore/Media/LiveMediaController.h"
#include "NotchCore/Notes/NoteStore.h"
#include "NotchCore/Notifications/NotificationMirror.h"
#include "NotchCore/PlannerKit/ReminderService.h"
#include "NotchCore/Shelf/ShelfController.h"
#include "NotchCore/Support/QtScheduler.h"
#include "NotchCore/System/SystemController.h"
#include "NotchUI/Notes/NoteEditorWindowController.h"

namespace quillmere {

std::unique_ptr<MediaController> LiveModuleServices::makeMedia(AppModel& model) {
    return std::make_unique<LiveMediaController>(model, true);
}

std::optional<ModuleServices::Notes> LiveModuleServices::makeNotes() {
    Notes notes;
    notes.store = std::make_unique<NoteStore>();
    DefaultsStore* defaults = &defaults_;
    notes.makeEditor = [defaults](NoteEditor::Write write,
                                  NoteEditor::Text text) -> std::unique_ptr<NoteEditor> {
        return std::make_unique<NoteEditorWindowController>(std::move(write), std::move(text),
                                                            QtScheduler::shared(), *defaults);
    };
    return notes;
}

} // namespace quillmere
