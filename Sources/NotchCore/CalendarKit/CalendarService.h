#pragma once

#include "NotchCore/CalendarKit/CalendarAccess.h"
#include "NotchCore/CalendarKit/NotchEvent.h"

#include <QList>

#include <functional>

namespace quillmere {

// Reads the user's upcoming events and reports them, and the state of calendar access, on the
// main thread.
class CalendarService {
public:
    virtual ~CalendarService() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void recheck() = 0;

    std::function<void(const QList<NotchEvent>&)> onChange;
    std::function<void(CalendarAccess)> onAccess;
    // How many items the newest list leaves out because their calendar holds more than a reader
    // takes; reported before that list.
    std::function<void(int)> onLeftOut;
};

} // namespace quillmere
