/*
 * Derives a per-occurrence key from the id and start, and tests whether an event covers a moment.
 */
#include "NotchCore/CalendarKit/NotchEvent.h"

#include <cmath>

namespace quillmere {

QString NotchEvent::occurrenceID() const {
    // A start of 12.7 gives "id@12"; a non-finite start leaves nothing after the '@'.
    const double whole = std::trunc(start);
    return id + u'@' + (std::isfinite(whole) ? QString::number(whole, 'f', 0) : QString());
}

bool NotchEvent::isOngoing(Date t, const LocalCalendar& calendar) const {
    if (isAllDay) {
        return calendar.isSameDay(t, start);
    }
    if (!end) {
        return false;
    }
    return start <= t && t < *end;
}

} // namespace quillmere
