#pragma once

#include "NotchCore/Support/Date.h"
#include "NotchCore/Support/LocalCalendar.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <libical/ical.h>

#include <memory>
#include <optional>
#include <vector>

namespace quillmere {

// One parsed iCalendar file (libical). Only read: nothing is ever written back through libical,
// which would drop what it does not understand.
class ICalDocument {
public:
    explicit ICalDocument(const QByteArray& text);
    ~ICalDocument();
    ICalDocument(const ICalDocument&) = delete;
    ICalDocument& operator=(const ICalDocument&) = delete;

    bool isValid() const { return root_ != nullptr; }
    // Whether `text` parses into a calendar as `ICalDocument` takes it: what every reader asks of
    // a file, whichever components it then looks for.
    static bool isCalendar(const QByteArray& text);
    // The calendar (VCALENDAR) the components belong to, for its time zones.
    icalcomponent* calendar() const { return calendar_; }
    // All the parser read: the calendar, or what holds it and whatever stood beside it.
    icalcomponent* root() const { return root_; }

    // The components of `kind` directly inside the calendar, in file order.
    std::vector<icalcomponent*> components(icalcomponent_kind kind) const;

    // A text property's value, unescaped; none when absent.
    static std::optional<QString> text(icalcomponent* component, icalproperty_kind kind);
    // An event's SUMMARY exactly as written (unescaped, not trimmed, empty when written empty);
    // none when it has none.
    std::optional<QString> summary(icalcomponent* event) const;
    // The TZID parameter of a property, or null.
    static const char* zoneId(icalproperty* property);

private:
    icalcomponent* root_ = nullptr;
    icalcomponent* calendar_ = nullptr;
    // The raw SUMMARY of each event of the calendar; empty when the file's events could not be
    // matched with the parsed ones.
    QHash<const icalcomponent*, std::optional<QString>> summaries_;
};

// Turns iCalendar times into instants: a date is the start of that day in the user's zone; a
// time in UTC is that instant; a time with a zone id uses the file's VTIMEZONE of that id, else
// the IANA zone of that name, else the IANA zone of that Windows zone name, else the user's zone;
// a floating time is in the user's zone. Looked-up zones are kept; one instance per thread.
class ICalTimes {
public:
    explicit ICalTimes(LocalCalendar user);

    const LocalCalendar& user() const { return user_; }

    std::optional<Date> instant(const icaltimetype& time, const char* zoneId,
                                icalcomponent* calendar);

private:
    const LocalCalendar* zone(const QString& id);

    LocalCalendar user_;
    QHash<QString, std::shared_ptr<LocalCalendar>> zones_; // null: unknown id
};

} // namespace quillmere
