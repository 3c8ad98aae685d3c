#pragma once

#include "Quillmere/ModuleServices.h"

namespace quillmere::test {

// Makes no module's service: a test's services derive from it and make only the ones it needs.
class NoModuleServices : public ModuleServices {
public:
    std::unique_ptr<MediaController> makeMedia(AppModel&) override { return nullptr; }
    std::unique_ptr<SystemController> makeSystem(AppModel&) override { return nullptr; }
    std::unique_ptr<CalendarService> makeCalendar() override { return nullptr; }
    std::unique_ptr<ReminderService> makeReminders() override { return nullptr; }
    std::unique_ptr<ShelfController> makeShelf(AppModel&) override { return nullptr; }
    std::unique_ptr<NotificationMirror> makeNotifications() override { return nullptr; }
};

} // namespace quillmere::test
