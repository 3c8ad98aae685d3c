#pragma once

#include "NotchCore/PlannerKit/NotchTask.h"

#include <QByteArray>
#include <QString>

#include <libical/ical.h>

#include <optional>

namespace quillmere {

class ICalDocument;
class ICalTimes;

// The to-do of an item file: finding it, reading it, and ticking it off in the file's own text.
class TaskFile {
public:
    // The item's to-do: its first VTODO that is not an override of one occurrence.
    static icalcomponent* master(const ICalDocument& document);

    // Neither completed nor cancelled.
    static bool isOpen(icalcomponent* todo);
    static bool isCompleted(icalcomponent* todo);
    // It has a rule or extra dates: ticking it off would end the whole series.
    static bool isRepeating(icalcomponent* todo);

    // The task without its id, colour and list.
    static NotchTask task(icalcomponent* todo, icalcomponent* calendar, ICalTimes& times,
                          const QString& untitled);

    // The due date: a date is midnight of that day in the user's zone, without a time; a date
    // and time is that instant, with a time.
    static std::pair<std::optional<Date>, bool> due(icalcomponent* todo, icalcomponent* calendar,
                                                    ICalTimes& times);

    // `text` with the first to-do marked completed or open again. Only its own STATUS,
    // COMPLETED, PERCENT-COMPLETE, LAST-MODIFIED, DTSTAMP and SEQUENCE lines change (added
    // before its END line where missing); every other byte stays as it was, line endings and
    // folding included. None when the text has no such to-do, or when its components do not
    // nest whole (a null byte, a BEGIN or END without a name, an END that closes another one).
    static std::optional<QByteArray> patched(const QByteArray& text, bool completed, Date now);
};

} // namespace quillmere
