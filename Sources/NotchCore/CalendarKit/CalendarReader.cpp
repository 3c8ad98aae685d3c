#include "NotchCore/CalendarKit/CalendarReader.h"

#include "NotchCore/CalendarKit/ICalDocument.h"
#include "NotchCore/CalendarKit/MeetingLink.h"
#include "NotchCore/Support/L10n.h"
#include "NotchCore/Support/Log.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace quillmere {

namespace {

// Days since 1970-01-01 of a civil date, for comparing wall dates without a time zone.
qint64 dayNumber(int year, int month, int day) {
    year -= month <= 2 ? 1 : 0;
    const qint64 era = (year >= 0 ? year : year - 399) / 400;
    const qint64 yoe = year - era * 400;
    const qint64 doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

qint64 dayNumber(const icaltimetype& time) {
    return dayNumber(time.year, time.month, time.day);
}

// Zones lie at most 26 hours apart: wall dates this many days outside the window cannot touch it.
constexpr qint64 wallMargin = 2;

} // namespace

struct CalendarReader::Source {
    icalcomponent* component = nullptr; // valid while the entry keeps its document
    QString uid;
    QString title;
    std::optional<QUrl> link;
    bool allDay = false;
    bool cancelled = false;
    bool repeating = false;
    Date start = 0;
    std::optional<Date> end; // never before start; none: the event has no end
    int allDayDays = 0;      // an all-day event's length in days
    std::optional<Date> recurrenceId;
};

struct CalendarReader::Entry {
    VdirFolder::Stamp stamp;
    std::shared_ptr<ICalDocument> document; // kept only while a repeating event needs it
    std::vector<Source> sources;
    bool unreadable = false;
    // The occurrences of repeating events in the last window read.
    Date window = std::nan("");
    bool endless = false;
    // Sources whose rules did not fit the whole budget of a read in that window: not tried again
    // in it.
    Date givenUpWindow = std::nan("");
    std::set<int> givenUp;
    std::vector<std::pair<int, Date>> occurrences; // source index, start
};

// What is left of one read's budget for repeating events.
struct CalendarReader::Budget {
    const Clock& clock;
    double deadline;
    int steps = maxRecurrenceSteps;
    int occurrences = maxWindowOccurrences;

    explicit Budget(const Clock& clock)
        : clock(clock), deadline(clock.monotonic() + maxRecurrenceSeconds) {}

    bool whole() const {
        return steps == maxRecurrenceSteps && occurrences == maxWindowOccurrences;
    }
    // Takes one step; false when none is left.
    bool step() {
        if (steps <= 0 || clock.monotonic() > deadline) {
            steps = 0;
            return false;
        }
        --steps;
        return true;
    }
    bool occurrence() {
        if (occurrences <= 0) {
            return false;
        }
        --occurrences;
        return true;
    }
};

CalendarReader::CalendarReader(const Clock& clock)
    : clock_(clock), cache_(std::make_unique<VdirCache<Entry>>()) {}
CalendarReader::~CalendarReader() = default;

void CalendarReader::sort(QList<NotchEvent>& events) {
    std::stable_sort(events.begin(), events.end(), [](const NotchEvent& a, const NotchEvent& b) {
        if (a.isAllDay != b.isAllDay) {
            return a.isAllDay;
        }
        return a.start < b.start;
    });
}

std::optional<CalendarReader::Result> CalendarReader::read(const QString& root, Date now,
                                                           const LocalCalendar& calendar) {
    auto listing = VdirFolder::list(root);
    if (!listing) {
        return std::nullopt;
    }
    if (calendar.zoneId() != zone_) {
        cache_->clear();
        zone_ = calendar.zoneId();
    }
    Result result;
    result.folders = listing->folders;
    result.skipped = listing->oversized + listing->overLimit;

    const auto windowStart = calendar.startOfDay(now);
    const auto windowEndDay =
        windowStart ? calendar.addingDays(*windowStart, windowDays) : std::nullopt;
    const auto windowEnd = windowEndDay ? calendar.startOfDay(*windowEndDay) : std::nullopt;
    if (!windowStart || !windowEnd) {
        return result;
    }
    const Date from = *windowStart;
    const Date to = *windowEnd;
    const auto overlaps = [from, to](Date start, Date end) {
        return start < to && (end > from || (end == start && start >= from));
    };

    ICalTimes times(calendar);
    const QString untitled =
        L10n::text(QStringLiteral("calendar.untitled"), QStringLiteral("Без названия"));
    const auto parse = [&](Entry& entry, const QByteArray& data) {
        if (!VdirFolder::mentions(data, "VEVENT")) {
            // To-dos and journals are not ours to count; a file that is no calendar at all is.
            entry.unreadable = !VdirFolder::mentions(data, "BEGIN:VCALENDAR");
            return;
        }
        auto document = std::make_shared<ICalDocument>(data);
        if (!document->isValid()) {
            entry.unreadable = true;
        }
        bool keep = false;
        for (icalcomponent* component : document->components(ICAL_VEVENT_COMPONENT)) {
            icalproperty* startProperty =
                icalcomponent_get_first_property(component, ICAL_DTSTART_PROPERTY);
            if (!startProperty) {
                continue; // without a start it would seem to happen "now" forever
            }
            const icaltimetype dtstart = icalproperty_get_dtstart(startProperty);
            const auto start =
                times.instant(dtstart, ICalDocument::zoneId(startProperty), document->calendar());
            if (!start) {
                continue;
            }
            Source source;
            source.component = component;
            source.start = *start;
            source.allDay = dtstart.is_date != 0;
            std::optional<Date> end;
            if (icalproperty* endProperty =
                    icalcomponent_get_first_property(component, ICAL_DTEND_PROPERTY)) {
                end = times.instant(icalproperty_get_dtend(endProperty),
                                    ICalDocument::zoneId(endProperty), document->calendar());
            } else if (icalproperty* length =
                           icalcomponent_get_first_property(component, ICAL_DURATION_PROPERTY)) {
                const icaldurationtype duration = icalproperty_get_duration(length);
                if (source.allDay) {
                    const int days =
                        int(duration.weeks * 7 + duration.days) * (duration.is_neg ? -1 : 1);
                    end = calendar.addingDays(*start, days);
                } else {
                    end = *start + double(icaldurationtype_as_int(duration));
                }
            } else if (source.allDay) {
                end = calendar.addingDays(*start, 1);
            }
            if (end) {
                source.end = std::max(*end, *start);
            }
            if (source.allDay) {
                source.allDayDays = std::max(
                    1, calendar.daysBetween(source.start, source.end.value_or(*start)).value_or(1));
            }
            const auto title = document->summary(component);
            source.title = title ? VdirFolder::bounded(*title) : untitled;
            source.link = MeetingLink::conferenceURL(
                ICalDocument::text(component, ICAL_URL_PROPERTY),
                ICalDocument::text(component, ICAL_LOCATION_PROPERTY),
                ICalDocument::text(component, ICAL_DESCRIPTION_PROPERTY));
            source.cancelled = icalcomponent_get_status(component) == ICAL_STATUS_CANCELLED;
            if (const char* uid = icalcomponent_get_uid(component)) {
                source.uid = QString::fromUtf8(uid);
            }
            if (icalproperty* recurrence =
                    icalcomponent_get_first_property(component, ICAL_RECURRENCEID_PROPERTY)) {
                source.recurrenceId =
                    times.instant(icalproperty_get_recurrenceid(recurrence),
                                  ICalDocument::zoneId(recurrence), document->calendar());
            }
            source.repeating = !source.recurrenceId &&
                               (icalcomponent_get_first_property(component, ICAL_RRULE_PROPERTY) ||
                                icalcomponent_get_first_property(component, ICAL_RDATE_PROPERTY));
            keep = keep || source.repeating;
            entry.sources.push_back(std::move(source));
        }
        // An event file of which no event could be read counts as skipped, like one that does
        // not parse.
        entry.unreadable = entry.unreadable || entry.sources.empty();
        if (keep) {
            entry.document = document;
        } else {
            for (Source& source : entry.sources) {
                source.component = nullptr;
            }
        }
    };

    Budget budget(clock_);
    int overBudget = 0; // rules skipped in this read
    const auto visit = [&](const VdirFolder::Item& item, Entry& entry) {
        if (entry.unreadable) {
            ++result.skipped;
            return;
        }

        // Repeating events: their occurrences in this window, worked out once per window. A rule
        // cut short by what earlier rules of this read spent is tried again at the next read.
        bool cutShort = false;
        if (entry.document && entry.window != from) {
            entry.endless = false;
            entry.occurrences.clear();
            if (entry.givenUpWindow != from) {
                entry.givenUpWindow = from;
                entry.givenUp.clear();
            }
            icalcomponent* owner = entry.document->calendar();
            const auto fromDay = calendar.components(from);
            const auto toDay = calendar.components(to);
            for (int index = 0; index < int(entry.sources.size()) && fromDay && toDay; ++index) {
                const Source& source = entry.sources[size_t(index)];
                if (!source.repeating || source.cancelled) {
                    continue;
                }
                if (entry.givenUp.count(index)) {
                    entry.endless = true;
                    continue;
                }
                icalcomponent* component = source.component;
                icalproperty* startProperty =
                    icalcomponent_get_first_property(component, ICAL_DTSTART_PROPERTY);
                const icaltimetype dtstart = icalproperty_get_dtstart(startProperty);
                const char* zone = ICalDocument::zoneId(startProperty);
                const double length = source.end.value_or(source.start) - source.start;
                const qint64 lengthDays = qint64(std::ceil(length / 86400.0)) + source.allDayDays;
                const qint64 skipBefore = dayNumber(fromDay->year, fromDay->month, fromDay->day) -
                                          wallMargin - lengthDays;
                const qint64 stopAfter =
                    dayNumber(toDay->year, toDay->month, toDay->day) + wallMargin;

                std::set<Date> excluded;
                std::set<qint64> excludedDays;
                for (icalproperty* p =
                         icalcomponent_get_first_property(component, ICAL_EXDATE_PROPERTY);
                     p; p = icalcomponent_get_next_property(component, ICAL_EXDATE_PROPERTY)) {
                    const icaltimetype exdate = icalproperty_get_exdate(p);
                    if (exdate.is_date && !source.allDay) {
                        excludedDays.insert(dayNumber(exdate));
                    } else if (const auto at =
                                   times.instant(exdate, ICalDocument::zoneId(p), owner)) {
                        excluded.insert(*at);
                    }
                }
                std::set<Date> overridden;
                for (const Source& other : entry.sources) {
                    if (other.recurrenceId && other.uid == source.uid) {
                        overridden.insert(*other.recurrenceId);
                    }
                }
                std::vector<std::pair<Date, qint64>> starts; // instant, wall day
                starts.emplace_back(source.start, dayNumber(dtstart));

                const bool wholeBudget = budget.whole();
                bool endless = false;
                for (icalproperty* p =
                         icalcomponent_get_first_property(component, ICAL_RRULE_PROPERTY);
                     p && !endless;
                     p = icalcomponent_get_next_property(component, ICAL_RRULE_PROPERTY)) {
                    icalrecurrencetype rule = icalproperty_get_rrule(p);
                    std::optional<Date> until;
                    if (!icaltime_is_null_time(rule.until)) {
                        // The end is compared as an instant: written in UTC, it would otherwise be
                        // compared with the wall times of the event's own zone.
                        until =
                            times.instant(rule.until, rule.until.is_date ? nullptr : zone, owner);
                        rule.until = icaltime_null_time();
                        if (until && *until < from) {
                            continue;
                        }
                    }
                    icalrecur_iterator* iterator = icalrecur_iterator_new(rule, dtstart);
                    if (!iterator) {
                        continue;
                    }
                    for (;;) {
                        if (!budget.step()) {
                            endless = true;
                            break;
                        }
                        const icaltimetype next = icalrecur_iterator_next(iterator);
                        if (icaltime_is_null_time(next)) {
                            break;
                        }
                        const qint64 day = dayNumber(next);
                        if (day > stopAfter) {
                            break;
                        }
                        if (day < skipBefore) {
                            continue;
                        }
                        const auto at = times.instant(next, zone, owner);
                        if (!at) {
                            continue;
                        }
                        if (until && *at > *until) {
                            break;
                        }
                        if (!budget.occurrence()) {
                            endless = true;
                            break;
                        }
                        starts.emplace_back(*at, day);
                    }
                    icalrecur_iterator_free(iterator);
                }
                if (endless) {
                    ++overBudget;
                    if (wholeBudget) {
                        // Beyond the whole budget it will not fit in this window either.
                        entry.givenUp.insert(index);
                        entry.endless = true;
                    } else {
                        cutShort = true;
                    }
                    continue;
                }
                for (icalproperty* p =
                         icalcomponent_get_first_property(component, ICAL_RDATE_PROPERTY);
                     p; p = icalcomponent_get_next_property(component, ICAL_RDATE_PROPERTY)) {
                    const icaldatetimeperiodtype rdate = icalproperty_get_rdate(p);
                    const icaltimetype when =
                        icaltime_is_null_time(rdate.time) ? rdate.period.start : rdate.time;
                    if (const auto at = times.instant(when, ICalDocument::zoneId(p), owner)) {
                        starts.emplace_back(*at, dayNumber(when));
                    }
                }
                std::sort(starts.begin(), starts.end());
                starts.erase(
                    std::unique(starts.begin(), starts.end(),
                                [](const auto& a, const auto& b) { return a.first == b.first; }),
                    starts.end());
                for (const auto& [at, day] : starts) {
                    if (excluded.count(at) || excludedDays.count(day) || overridden.count(at)) {
                        continue;
                    }
                    entry.occurrences.emplace_back(index, at);
                }
            }
            if (!cutShort) {
                entry.window = from;
            }
        }
        if (entry.endless || cutShort) {
            ++result.skipped;
        }

        const VdirFolder::Calendar& owner = listing->calendars[size_t(item.calendar)];
        const auto event = [&](const Source& source, Date start) {
            std::optional<Date> end;
            if (source.end) {
                end = start + (*source.end - source.start);
            }
            if (source.allDay) {
                end = calendar.addingDays(start, source.allDayDays).value_or(end.value_or(start));
            }
            if (overlaps(start, end.value_or(start))) {
                result.events.append(NotchEvent{item.id, source.title, start, end, source.allDay,
                                                owner.color, source.link});
            }
        };
        for (const Source& source : entry.sources) {
            if (!source.cancelled && !source.repeating) {
                event(source, source.start);
            }
        }
        for (const auto& [index, start] : entry.occurrences) {
            event(entry.sources[size_t(index)], start);
        }
    };
    cache_->update(*listing, parse, visit);
    if (overBudget > 0) {
        qCWarning(Log::calendar()).noquote()
            << QStringLiteral("Повторяющихся событий пропущено: %1 — их правила не уложились в "
                              "бюджет чтения")
                   .arg(overBudget);
    }
    sort(result.events);
    return result;
}

} // namespace quillmere
