#pragma once

#include "NotchCore/PlannerKit/NotchTask.h"
#include "NotchCore/PlannerKit/ReminderAccess.h"

#include <QList>
#include <QString>

#include <functional>

namespace quillmere {

// Reads the user's open tasks and ticks them off; reports on the main thread.
class ReminderService {
public:
    virtual ~ReminderService() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void recheck() = 0;
    // Whether the change was made.
    virtual bool setCompleted(const QString& taskID, bool completed) = 0;

    std::function<void(const QList<NotchTask>&)> onChange;
    std::function<void(ReminderAccess)> onAccess;
    // How many items the newest list leaves out because their calendar holds more than a reader
    // takes; reported before that list.
    std::function<void(int)> onLeftOut;
};

} // namespace quillmere
