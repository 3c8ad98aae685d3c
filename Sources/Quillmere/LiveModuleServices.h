#pragma once

#include "Quillmere/ModuleServices.h"

namespace quillmere {

class DefaultsStore;

// The services this build has: the media controller over the now-playing bridge with the players'
// own interface as fallback; the notification mirror over the recorder program. The other modules
// have no service of their own yet; they still switch on and off.
class LiveModuleServices final : public ModuleServices {
public:
    // The settings the notification mirror keeps its access flag in.
    explicit LiveModuleServices(DefaultsStore& defaults) : defaults_(defaults) {}

    std::unique_ptr<MediaController> makeMedia(AppModel& model) override;
    std::unique_ptr<SystemController> makeSystem(AppModel&) override { return nullptr; }
    std::unique_ptr<CalendarService> makeCalendar() override { return nullptr; }
    std::unique_ptr<ReminderService> makeReminders() override { return nullptr; }
    std::unique_ptr<ShelfController> makeShelf(AppModel&) override { return nullptr; }
    std::unique_ptr<NotificationMirror> makeNotifications() override;

private:
    DefaultsStore& defaults_;
};

} // namespace quillmere
