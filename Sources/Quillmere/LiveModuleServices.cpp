#include "Quillmere/LiveModuleServices.h"

#include "NotchCore/CalendarKit/CalendarService.h"
#include "NotchCore/Media/LiveMediaController.h"
#include "NotchCore/Notifications/LiveNotificationMirror.h"
#include "NotchCore/PlannerKit/ReminderService.h"
#include "NotchCore/Shelf/ShelfController.h"
#include "NotchCore/Support/QtScheduler.h"
#include "NotchCore/Support/SystemClock.h"
#include "NotchCore/System/SystemController.h"

namespace quillmere {

std::unique_ptr<MediaController> LiveModuleServices::makeMedia(AppModel& model) {
    return std::make_unique<LiveMediaController>(model, true);
}

std::unique_ptr<NotificationMirror> LiveModuleServices::makeNotifications() {
    return std::make_unique<LiveNotificationMirror>(LiveNotificationMirror::Environment{
        SystemClock::shared(), QtScheduler::shared(), defaults_, {}, {}, {}, {}, {}});
}

} // namespace quillmere
