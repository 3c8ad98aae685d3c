#include "Quillmere/LiveModuleServices.h"

#include "NotchCore/CalendarKit/CalendarService.h"
#include "NotchCore/Media/LiveMediaController.h"
#include "NotchCore/Notifications/NotificationMirror.h"
#include "NotchCore/PlannerKit/ReminderService.h"
#include "NotchCore/Shelf/QtPasteboard.h"
#include "NotchCore/Shelf/ShelfController.h"
#include "NotchCore/Support/QtScheduler.h"
#include "NotchCore/Support/SystemClock.h"
#include "NotchCore/System/SystemController.h"

namespace quillmere {

std::unique_ptr<MediaController> LiveModuleServices::makeMedia(AppModel& model) {
    return std::make_unique<LiveMediaController>(model, true);
}

std::unique_ptr<ShelfController> LiveModuleServices::makeShelf(AppModel& model) {
    return std::make_unique<ShelfController>(model, std::make_unique<QtPasteboard>(),
                                             QtScheduler::shared(), SystemClock::shared());
}

} // namespace quillmere
