#pragma once

#include <memory>

namespace quillmere {

class AppModel;
class CalendarService;
class MediaController;
class NotificationMirror;
class ReminderService;
class ShelfController;
class SystemController;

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
};

} // namespace quillmere
