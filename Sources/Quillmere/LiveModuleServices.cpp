#include "Quillmere/LiveModuleServices.h"

#include "NotchCore/CalendarKit/CalendarService.h"
#include "NotchCore/Media/LiveMediaController.h"
#include "NotchCore/Notifications/NotificationMirror.h"
#include "NotchCore/PlannerKit/ReminderService.h"
#include "NotchCore/Shelf/ShelfController.h"
#include "NotchCore/System/LiveSystemController.h"

namespace quillmere {

std::unique_ptr<MediaController> LiveModuleServices::makeMedia(AppModel& model) {
    return std::make_unique<LiveMediaController>(model, true);
}

std::unique_ptr<SystemController> LiveModuleServices::makeSystem(AppModel& model) {
    return std::make_unique<LiveSystemController>(model);
}

} // namespace quillmere
