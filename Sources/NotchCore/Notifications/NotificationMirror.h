#pragma once

#include "NotchCore/Notifications/NotchNotification.h"
#include "NotchCore/Notifications/NotificationService.h"

#include <functional>

namespace quillmere {

// The running mirror of the desktop's notifications: reports each new notification and every
// change of its state on the main thread.
class NotificationMirror {
public:
    virtual ~NotificationMirror() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void recheck() = 0;

    std::function<void(const NotchNotification&)> onNotification;
    std::function<void(const NotificationService::State&)> onStateChange;
};

} // namespace quillmere
