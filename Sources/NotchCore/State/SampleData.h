#pragma once

#include "NotchCore/CalendarKit/NotchEvent.h"
#include "NotchCore/Notes/Note.h"
#include "NotchCore/Notifications/NotchNotification.h"
#include "NotchCore/PlannerKit/FocusBlock.h"
#include "NotchCore/PlannerKit/NotchTask.h"
#include "NotchCore/Shelf/ClipboardEntry.h"
#include "NotchCore/Support/Date.h"
#include "NotchCore/System/BluetoothDeviceInfo.h"
#include "NotchCore/System/FocusInfo.h"
#include "NotchCore/System/NetworkInfo.h"
#include "NotchCore/System/PowerInfo.h"
#include "NotchCore/System/VolumeInfo.h"

#include <QList>

namespace quillmere {

class LocalCalendar;

// The demo scene the model can show without any service running: a day of events around a
// moment, a charging battery, Wi-Fi and earbuds, four notifications, two clipboard entries, six
// tasks, a focus block and five notes. Texts follow the interface language; the clipboard entries
// and notes get fresh ids each time.
class SampleData {
public:
    struct Scene {
        QList<NotchEvent> events;
        PowerInfo power;
        VolumeInfo volume;
        NetworkInfo network;
        FocusInfo focus;
        QList<BluetoothDeviceInfo> devices;
        QList<NotchNotification> notifications;
        QList<ClipboardEntry> clipboard;
        QList<NotchTask> tasks;
        QList<FocusBlock> focusBlocks;
        QList<Note> notes;
    };

    // The scene around `now`; a date the calendar cannot compute is taken as `now`.
    static Scene scene(Date now, const LocalCalendar& calendar);
};

} // namespace quillmere
