#pragma once

#include "NotchCore/Support/Date.h"
#include "NotchCore/Support/LocalCalendar.h"
#include "NotchCore/Support/NotchColor.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace quillmere {

// One calendar event of today or tomorrow, copied out of the calendar store and self-contained.
struct NotchEvent {
    // The store's identifier of the event. Occurrences of one repeating event share it; where
    // one entry per occurrence is needed, use `occurrenceID`.
    QString id;
    QString title;
    Date start = 0;
    std::optional<Date> end;
    bool isAllDay = false;
    NotchColor color;
    std::optional<QUrl> conferenceURL; // the meeting link found for the event

    // Unique per occurrence: the id and the start as whole seconds since 2001.
    QString occurrenceID() const;

    // Whether the event is going on at `t`: an all-day event on its first day only, a timed one
    // from its start up to (not including) its end; a timed event without an end never.
    bool isOngoing(Date t, const LocalCalendar& calendar = LocalCalendar::current()) const;

    friend bool operator==(const NotchEvent&, const NotchEvent&) = default;
};

} // namespace quillmere
