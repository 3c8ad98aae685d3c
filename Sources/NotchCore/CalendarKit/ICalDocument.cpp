/*
 * Parses iCalendar text with libical into a tree this document owns, finds the VCALENDAR either as
 * the root or as the root's first child of that kind, and pairs each parsed event with its raw
 * SUMMARY from ICalSummaries when the counts agree. `summary` then prefers that raw title unless
 * it disagrees with libical's own value. `calendar_` points inside the tree rooted at `root_`,
 * which only the destructor or a failed constructor frees. `ICalTimes` turns libical times into
 * instants, resolving zone ids through the file, then through ICU, and caching each lookup per id.
 */
#include "NotchCore/CalendarKit/ICalDocument.h"

#include "NotchCore/CalendarKit/ICalSummaries.h"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <mutex>

namespace quillmere {

namespace {

void prepareLibrary() {
    // Function-local static, so the setting is applied only once per process, also when several
    // threads construct documents at the same time.
    static std::once_flag once;
    // A malformed file must give an error value, never end the process.
    std::call_once(once, [] { icalerror_set_errors_are_fatal(0); });
}

} // namespace

ICalDocument::ICalDocument(const QByteArray& text) {
    prepareLibrary();
    // QByteArray data is always NUL-terminated, which the C parser needs; a failed parse leaves
    // `root_` null and the document invalid.
    root_ = icalparser_parse_string(text.constData());
    if (!root_) {
        return;
    }
    if (icalcomponent_isa(root_) == ICAL_VCALENDAR_COMPONENT) {
        calendar_ = root_;
    } else {
        // The parser can return a component that wraps the calendar among others; only its first
        // VCALENDAR is used.
        calendar_ = icalcomponent_get_first_component(root_, ICAL_VCALENDAR_COMPONENT);
    }
    if (!calendar_) {
        // Freed and nulled so that `isValid` answers false and the destructor has nothing left to
        // free.
        icalcomponent_free(root_);
        root_ = nullptr;
        return;
    }
    // Pairing is by position: both lists hold the events directly inside the first calendar, in
    // file order. When the counts differ (say 3 parsed and 2 raw), nothing is paired and `summary`
    // falls back to the parser.
    const auto events = components(ICAL_VEVENT_COMPONENT);
    const auto written = ICalSummaries::ofEvents(text);
    if (written.size() == events.size()) {
        for (size_t i = 0; i < events.size(); ++i) {
            summaries_.insert(events[i], written[i]);
        }
    }
}

// Accepts exactly what the constructor keeps, and frees the tree at once.
bool ICalDocument::isCalendar(const QByteArray& text) {
    prepareLibrary();
    icalcomponent* root = icalparser_parse_string(text.constData());
    if (!root) {
        return false;
    }
    const bool calendar = icalcomponent_isa(root) == ICAL_VCALENDAR_COMPONENT ||
                          icalcomponent_get_first_component(root, ICAL_VCALENDAR_COMPONENT);
    icalcomponent_free(root);
    return calendar;
}

// Example: written "  Standup " and parsed "Standup" trim equal, so the written text with its
// blanks is returned; written "" with no parsed value gives the empty string; written none with a
// parsed value gives the parsed one.
std::optional<QString> ICalDocument::summary(icalcomponent* event) const {
    const std::optional<QString> parsed = text(event, ICAL_SUMMARY_PROPERTY);
    const auto written = summaries_.constFind(event);
    if (written == summaries_.constEnd()) {
        return parsed;
    }
    // The parser's value is the written one trimmed; anything else means the lines were
    // matched with another event, and the parser's value is the safer one.
    if (parsed && (!*written || (*written)->trimmed() != parsed->trimmed())) {
        return parsed;
    }
    return *written;
}

ICalDocument::~ICalDocument() {
    if (root_) {
        icalcomponent_free(root_);
    }
}

std::vector<icalcomponent*> ICalDocument::components(icalcomponent_kind kind) const {
    std::vector<icalcomponent*> found;
    if (!calendar_) {
        return found;
    }
    // get_first resets the calendar's internal component iterator and get_next advances it until
    // it yields null.
    for (icalcomponent* c = icalcomponent_get_first_component(calendar_, kind); c;
         c = icalcomponent_get_next_component(calendar_, kind)) {
        found.push_back(c);
    }
    return found;
}

std::optional<QString> ICalDocument::text(icalcomponent* component, icalproperty_kind kind) {
    icalproperty* property = icalcomponent_get_first_property(component, kind);
    if (!property) {
        return std::nullopt;
    }
    const icalvalue* value = icalproperty_get_value(property);
    if (!value) {
        return std::nullopt;
    }
    const char* raw = nullptr;
    // TEXT and URI values come back as stored; any other value type is taken in the property's
    // string form.
    switch (icalvalue_isa(value)) {
    case ICAL_TEXT_VALUE:
        raw = icalvalue_get_text(value);
        break;
    case ICAL_URI_VALUE:
        raw = icalvalue_get_uri(value);
        break;
    default:
        raw = icalproperty_get_value_as_string(property);
        break;
    }
    if (!raw) {
        return std::nullopt;
    }
    return QString::fromUtf8(raw);
}

const char* ICalDocument::zoneId(icalproperty* property) {
    icalparameter* parameter = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
    // Only the property's first TZID parameter is read.
    return parameter ? icalparameter_get_tzid(parameter) : nullptr;
}

ICalTimes::ICalTimes(LocalCalendar user) : user_(std::move(user)) {}

std::optional<Date> ICalTimes::instant(const icaltimetype& time, const char* zoneId,
                                       icalcomponent* calendar) {
    // Null and invalid times give no instant rather than a guessed one.
    if (icaltime_is_null_time(time) || !icaltime_is_valid_time(time)) {
        return std::nullopt;
    }
    if (time.is_date) {
        return user_.date(time.year, time.month, time.day);
    }
    if (icaltime_is_utc(time)) {
        return DateTime::fromUnix(double(icaltime_as_timet(time)));
    }
    if (zoneId && *zoneId) {
        if (calendar) {
            // A VTIMEZONE carried in the file wins over any zone known to the system under the
            // same id.
            if (icaltimezone* own = icalcomponent_get_timezone(calendar, zoneId)) {
                return DateTime::fromUnix(double(icaltime_as_timet_with_zone(time, own)));
            }
        }
        // `zone` gives null for an id it cannot resolve; the time then falls through to the user's
        // zone, like a floating time.
        if (const LocalCalendar* named = zone(QString::fromUtf8(zoneId))) {
            return named->date(time.year, time.month, time.day, time.hour, time.minute,
                               time.second);
        }
    }
    return user_.date(time.year, time.month, time.day, time.hour, time.minute, time.second);
}

// Failures are cached as null too, so an unknown id is searched only once per instance. Example:
// "a/b/Europe/Paris" tries "a/b/Europe/Paris", then "b/Europe/Paris", then "Europe/Paris". Each
// candidate is tried as an IANA id first, then as a Windows zone name mapped by ICU.
const LocalCalendar* ICalTimes::zone(const QString& id) {
    const auto known = zones_.constFind(id);
    if (known != zones_.constEnd()) {
        return known->get();
    }
    std::shared_ptr<LocalCalendar> found;
    // Zone ids are sometimes written with a vendor prefix ("/example.org/2005/Europe/Berlin"):
    // try the whole id, then ever shorter tails of it.
    QStringList parts = id.split(u'/', Qt::SkipEmptyParts);
    while (!found && !parts.isEmpty()) {
        const QString candidate = parts.join(u'/');
        LocalCalendar iana(candidate);
        if (iana.isKnownZone()) {
            found = std::make_shared<LocalCalendar>(iana);
            break;
        }
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString windowsId;
        // A null region asks ICU for the default mapping of the Windows name.
        icu::TimeZone::getIDForWindowsID(
            icu::UnicodeString(reinterpret_cast<const char16_t*>(candidate.utf16()),
                               int32_t(candidate.size())),
            nullptr, windowsId, status);
        if (U_SUCCESS(status) && !windowsId.isEmpty()) {
            // The buffer holds `length()` UTF-16 units; QString copies them.
            const QString mapped(reinterpret_cast<const QChar*>(windowsId.getBuffer()),
                                 windowsId.length());
            LocalCalendar windows(mapped);
            if (windows.isKnownZone()) {
                found = std::make_shared<LocalCalendar>(windows);
                break;
            }
        }
        parts.removeFirst();
    }
    zones_.insert(id, found);
    return found.get();
}

} // namespace quillmere
