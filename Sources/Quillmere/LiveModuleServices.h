#pragma once

#include "Quillmere/ModuleServices.h"

namespace quillmere {

// The services this build has: the media controller over the now-playing bridge with the players'
// own interface as fallback, and the system controller over the machine's daemons and sound
// server. The other modules have no service of their own yet; they still switch on and off.
class LiveModuleServices final : public ModuleServices {
public:
    std::unique_ptr<MediaController> makeMedia(AppModel& model) override;
    std::unique_ptr<SystemController> makeSystem(AppModel& model) override;
    std::unique_ptr<CalendarService> makeCalendar() override { return nullptr; }
    std::unique_ptr<ReminderService> makeReminders() override { return nullptr; }
    std::unique_ptr<ShelfController> makeShelf(AppModel&) override { return nullptr; }
    std::unique_ptr<NotificationMirror> makeNotifications() override { return nullptr; }
};

} // namespace quillmere
