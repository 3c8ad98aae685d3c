#include "NotchCore/CalendarKit/CalendarReader.h"

#include "NotchCore/CalendarKit/ICalDocument.h"
#include "NotchCore/CalendarKit/MeetingLink.h"
#include "NotchCore/Support/L10n.h"
#include "NotchCore/Support/Log.h"

#include <algorithm>
#include <cmath>
#include <map>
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

// Seconds since 1970-01-01 00:00 of a wall time, whatever its zone: enough to tell a rule's pace.
qint64 wallSeconds(const icaltimetype& time) {
    return dayNumber(time) * 86400 + time.hour * 3600 + time.minute * 60 + time.second;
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

// The working out of one repeating event's occurrences in a window, which may go on over several
// reads: the rule being stepped through and what it has found and cost so far.
struct CalendarReader::Expansion {
    struct FreeIterator {
        void operator()(icalrecur_iterator* iterator) const { icalrecur_iterator_free(iterator); }
    };
    int rule = 0; // the index of the RRULE property being stepped through
    std::unique_ptr<icalrecur_iterator, FreeIterator> iterator; // null: the rule is not begun
    std::optional<Date> until;
    std::vector<std::pair<Date, qint64>> starts; // instant, wall day
    int steps = 0;
    int occurrences = 0;
    double seconds = 0;
    bool done = false;
    // The pace of the rule being stepped through: its steps that found a time, the wall times of
    // the first and the latest, where it ends at the latest, and how many times it may still give.
    int ruleSteps = 0;
    qint64 firstWall = 0;
    qint64 lastWall = 0;
    std::optional<qint64> untilWall;
    std::optional<int> countLimit;

    // Whether the rule, at the pace it has gone so far, needs more steps to get past `target`
    // (a wall time) than one rule may take in a window. No pace is known before two times.
    bool outrunsBudget(qint64 target) const {
        if (ruleSteps < 2 || lastWall <= firstWall) {
            return false;
        }
        if (untilWall) {
            target = std::min(target, *untilWall);
        }
        if (lastWall >= target) {
            return false;
        }
        double remaining =
            double(ruleSteps - 1) * double(target - lastWall) / double(lastWall - firstWall);
        if (countLimit) {
            remaining = std::min(remaining, double(*countLimit - ruleSteps));
        }
        return double(steps) + remaining > double(maxRecurrenceSteps);
    }
};

struct CalendarReader::Entry {
    VdirFolder::Stamp stamp;
    std::shared_ptr<ICalDocument> document; // kept only while a repeating event needs it
    std::vector<Source> sources;
    bool unreadable = false;
    // Repeating events whose rules do not fit the whole budget: given up until the file changes
    // (the entry is made anew then).
    std::set<int> givenUp;
    // The occurrences of repeating events in the window last worked out whole.
    Date window = std::nan("");
    std::vector<std::pair<int, Date>> occurrences; // source index, start
    // The working out of the window `working`, by source index. After the document: the
    // iterators go first.
    Date working = std::nan("");
    std::map<int, Expansion> expansions;
};

// What one file may spend of the read's budget for repeating events now.
struct CalendarReader::Slice {
    int steps = 0;
    int occurrences = 0;
    double deadline = 0; // on the monotonic clock
    double last = 0;     // when the clock was read last
};

CalendarReader::CalendarReader(const Clock& clock, std::shared_ptr<OwnFileReader> files)
    : clock_(clock), cache_(std::make_unique<VdirCache<Entry>>()),
      files_(files ? std::move(files) : std::make_shared<OwnFileReader>(Log::calendar())) {}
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
    for (const VdirFolder::Refusal& refused : listing->refused) {
        files_->tell(OwnFile::refused(refused.path, refused.cause));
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
            // To-dos and journals are not ours to show; a file that is no whole calendar counts,
            // as it does for the to-do reader.
            entry.unreadable =
                !VdirFolder::mentions(data, "BEGIN:VCALENDAR") || !ICalDocument::isCalendar(data);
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

    // Non-repeating events are added while the files are visited; repeating ones once their
    // files' rules are worked out for the window.
    struct Repeating {
        Entry* entry;
        const VdirFolder::Item* item;
    };
    std::vector<Repeating> repeating;
    const auto occurrenceEnd = [&](const Source& source, Date start) {
        std::optional<Date> end;
        if (source.end) {
            end = start + (*source.end - source.start);
        }
        if (source.allDay) {
            end = calendar.addingDays(start, source.allDayDays).value_or(end.value_or(start));
        }
        return end;
    };
    const auto addEvent = [&](const VdirFolder::Item& item, const Source& source, Date start) {
        const std::optional<Date> end = occurrenceEnd(source, start);
        if (overlaps(start, end.value_or(start))) {
            const VdirFolder::Calendar& owner = listing->calendars[size_t(item.calendar)];
            result.events.append(NotchEvent{item.id, source.title, start, end, source.allDay,
                                            owner.color, source.link});
        }
    };
    std::vector<bool> holdsEvents(listing->calendars.size());
    const auto visit = [&](const VdirFolder::Item& item, Entry& entry) {
        if (!entry.sources.empty()) {
            holdsEvents[size_t(item.calendar)] = true;
        }
        if (entry.unreadable) {
            ++result.skipped;
            return;
        }
        for (const Source& source : entry.sources) {
            if (!source.cancelled && !source.repeating) {
                addEvent(item, source, source.start);
            }
        }
        if (entry.document) {
            if (entry.window != from && entry.working != from) {
                entry.expansions.clear();
                entry.working = from;
            }
            repeating.push_back({&entry, &item});
        }
    };
    cache_->update(*listing, parse, visit, files_.get());
    result.leftOut = VdirFolder::leftOut(*listing, holdsEvents);

    // Steps one repeating event's rules on within `slice`. Occurrences that cannot overlap the
    // window are neither kept nor counted.
    enum class Step { done, suspended, hopeless };
    const auto fromDay = calendar.components(from);
    const auto toDay = calendar.components(to);
    const auto expand = [&](const Entry& entry, const Source& source, Expansion& work,
                            Slice& slice) {
        icalcomponent* owner = entry.document->calendar();
        icalcomponent* component = source.component;
        icalproperty* startProperty =
            icalcomponent_get_first_property(component, ICAL_DTSTART_PROPERTY);
        const icaltimetype dtstart = icalproperty_get_dtstart(startProperty);
        const char* zone = ICalDocument::zoneId(startProperty);
        const double length = source.end.value_or(source.start) - source.start;
        const qint64 lengthDays = qint64(std::ceil(length / 86400.0)) + source.allDayDays;
        const qint64 skipBefore =
            dayNumber(fromDay->year, fromDay->month, fromDay->day) - wallMargin - lengthDays;
        const qint64 stopAfter = dayNumber(toDay->year, toDay->month, toDay->day) + wallMargin;
        const auto nextRule = [&work] {
            work.iterator.reset();
            ++work.rule;
            work.ruleSteps = 0;
        };
        for (;;) {
            if (!work.iterator) {
                icalproperty* p = icalcomponent_get_first_property(component, ICAL_RRULE_PROPERTY);
                for (int skip = 0; p && skip < work.rule; ++skip) {
                    p = icalcomponent_get_next_property(component, ICAL_RRULE_PROPERTY);
                }
                if (!p) {
                    return Step::done;
                }
                icalrecurrencetype rule = icalproperty_get_rrule(p);
                work.until.reset();
                work.untilWall.reset();
                work.countLimit.reset();
                if (rule.count > 0) {
                    work.countLimit = rule.count;
                }
                if (!icaltime_is_null_time(rule.until)) {
                    work.untilWall = wallSeconds(rule.until);
                    // The end is compared as an instant: written in UTC, it would otherwise be
                    // compared with the wall times of the event's own zone.
                    work.until =
                        times.instant(rule.until, rule.until.is_date ? nullptr : zone, owner);
                    rule.until = icaltime_null_time();
                    if (work.until && *work.until < from) {
                        nextRule();
                        continue;
                    }
                }
                work.iterator.reset(icalrecur_iterator_new(rule, dtstart));
                if (!work.iterator) {
                    nextRule();
                    continue;
                }
            }
            if (work.steps >= maxRecurrenceSteps) {
                return Step::hopeless;
            }
            const double now = clock_.monotonic();
            work.seconds += now - slice.last;
            slice.last = now;
            if (work.seconds >= maxRecurrenceSeconds) {
                return Step::hopeless;
            }
            // A step needs room for the occurrence it may find.
            if (slice.steps <= 0 || slice.occurrences <= 0 || now > slice.deadline) {
                return Step::suspended;
            }
            --slice.steps;
            ++work.steps;
            const icaltimetype next = icalrecur_iterator_next(work.iterator.get());
            if (icaltime_is_null_time(next)) {
                nextRule();
                continue;
            }
            const qint64 wall = wallSeconds(next);
            if (work.ruleSteps++ == 0) {
                work.firstWall = wall;
            }
            work.lastWall = wall;
            const qint64 day = dayNumber(next);
            if (day > stopAfter) {
                nextRule();
                continue;
            }
            if (day < skipBefore) {
                continue;
            }
            const auto at = times.instant(next, zone, owner);
            if (!at) {
                continue;
            }
            if (work.until && *at > *work.until) {
                nextRule();
                continue;
            }
            if (!overlaps(*at, occurrenceEnd(source, *at).value_or(*at))) {
                continue;
            }
            if (work.occurrences >= maxWindowOccurrences) {
                return Step::hopeless; // more than can ever be shown
            }
            ++work.occurrences;
            --slice.occurrences;
            work.starts.emplace_back(*at, day);
        }
    };

    int overBudget = 0; // rules given up or not worked out in this read
    // The wall time past which no rule is stepped (the day after the last one `expand` takes).
    const qint64 paceTarget =
        fromDay && toDay
            ? (dayNumber(toDay->year, toDay->month, toDay->day) + wallMargin + 1) * 86400
            : 0;
    // Works the file's repeating events out within `slice`; true once all are, when their
    // occurrences in the window are known. The rules still at work share the slice equally, in
    // rounds, so a rule that cannot end takes no more than its part. A rule that spends its part
    // without ending and whose pace shows that it needs more than the whole budget is given up
    // at once; one that would end within the budget goes on at the next round or read.
    const auto advance = [&](Entry& entry, Slice& slice) {
        for (;;) {
            std::vector<int> active;
            for (int index = 0; index < int(entry.sources.size()); ++index) {
                const Source& source = entry.sources[size_t(index)];
                if (source.repeating && !source.cancelled && !entry.givenUp.count(index) &&
                    !entry.expansions[index].done) {
                    active.push_back(index);
                }
            }
            if (active.empty()) {
                break;
            }
            if (slice.steps <= 0 || slice.occurrences <= 0) {
                return false;
            }
            const int rules = int(active.size());
            const int stepPart = std::max(1, slice.steps / rules);
            const int occurrencePart = std::max(1, slice.occurrences / rules);
            bool moved = false;
            for (const int index : active) {
                Expansion& work = entry.expansions[index];
                Slice part{std::min(stepPart, slice.steps),
                           std::min(occurrencePart, slice.occurrences), slice.deadline, slice.last};
                const int steps = part.steps;
                const int occurrences = part.occurrences;
                Step step = expand(entry, entry.sources[size_t(index)], work, part);
                slice.steps -= steps - part.steps;
                slice.occurrences -= occurrences - part.occurrences;
                slice.last = part.last;
                if (step == Step::suspended && work.outrunsBudget(paceTarget)) {
                    step = Step::hopeless;
                }
                moved = moved || step != Step::suspended || part.steps < steps;
                switch (step) {
                case Step::done:
                    work.done = true;
                    break;
                case Step::suspended:
                    break;
                case Step::hopeless:
                    entry.givenUp.insert(index);
                    entry.expansions.erase(index);
                    ++overBudget;
                    break;
                }
            }
            if (!moved) {
                return false; // out of time
            }
        }
        icalcomponent* owner = entry.document->calendar();
        entry.occurrences.clear();
        for (auto& [index, work] : entry.expansions) {
            const Source& source = entry.sources[size_t(index)];
            icalcomponent* component = source.component;
            std::set<Date> excluded;
            std::set<qint64> excludedDays;
            for (icalproperty* p =
                     icalcomponent_get_first_property(component, ICAL_EXDATE_PROPERTY);
                 p; p = icalcomponent_get_next_property(component, ICAL_EXDATE_PROPERTY)) {
                const icaltimetype exdate = icalproperty_get_exdate(p);
                if (exdate.is_date && !source.allDay) {
                    excludedDays.insert(dayNumber(exdate));
                } else if (const auto at = times.instant(exdate, ICalDocument::zoneId(p), owner)) {
                    excluded.insert(*at);
                }
            }
            std::set<Date> overridden;
            for (const Source& other : entry.sources) {
                if (other.recurrenceId && other.uid == source.uid) {
                    overridden.insert(*other.recurrenceId);
                }
            }
            std::vector<std::pair<Date, qint64>>& starts = work.starts;
            icalproperty* startProperty =
                icalcomponent_get_first_property(component, ICAL_DTSTART_PROPERTY);
            starts.emplace_back(source.start, dayNumber(icalproperty_get_dtstart(startProperty)));
            for (icalproperty* p = icalcomponent_get_first_property(component, ICAL_RDATE_PROPERTY);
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
        entry.expansions.clear();
        entry.window = from;
        return true;
    };

    // The budget is shared out by file: in each round every file still at work gets an equal
    // share of what is left, so no file's rules can starve another's; what a file does not use
    // goes to the next round. Work cut short goes on at the next read.
    std::vector<Entry*> pending;
    for (const Repeating& file : repeating) {
        Entry& entry = *file.entry;
        if (entry.window == from) {
            continue;
        }
        bool work = false;
        for (int index = 0; index < int(entry.sources.size()) && !work; ++index) {
            const Source& source = entry.sources[size_t(index)];
            work = source.repeating && !source.cancelled && !entry.givenUp.count(index);
        }
        if (work) {
            pending.push_back(&entry);
        } else {
            Slice none;
            advance(entry, none); // only dates given outright: no budget to spend
        }
    }
    if (!pending.empty() && fromDay && toDay) {
        int stepsLeft = maxRecurrenceSteps;
        int occurrencesLeft = maxWindowOccurrences;
        const double deadline = clock_.monotonic() + maxRecurrenceSeconds;
        constexpr int maxRounds = 32;
        for (int round = 0; round < maxRounds && !pending.empty(); ++round) {
            const double start = clock_.monotonic();
            if (stepsLeft <= 0 || occurrencesLeft <= 0 || start >= deadline) {
                break;
            }
            const int files = int(pending.size());
            const int stepShare = std::max(1, stepsLeft / files);
            const int occurrenceShare = std::max(1, occurrencesLeft / files);
            const double timeShare = (deadline - start) / files;
            bool moved = false;
            std::vector<Entry*> still;
            for (Entry* entry : pending) {
                if (stepsLeft <= 0 || occurrencesLeft <= 0) {
                    still.push_back(entry);
                    continue;
                }
                const double now = clock_.monotonic();
                Slice slice{std::min(stepShare, stepsLeft),
                            std::min(occurrenceShare, occurrencesLeft),
                            std::min(deadline, now + timeShare), now};
                const int steps = slice.steps;
                const int occurrences = slice.occurrences;
                const bool done = advance(*entry, slice);
                stepsLeft -= steps - slice.steps;
                occurrencesLeft -= occurrences - slice.occurrences;
                moved = moved || done || slice.steps < steps;
                if (!done) {
                    still.push_back(entry);
                }
            }
            pending = std::move(still);
            if (!moved) {
                break;
            }
        }
        for (const Entry* entry : pending) {
            for (int index = 0; index < int(entry->sources.size()); ++index) {
                const Source& source = entry->sources[size_t(index)];
                const auto work = entry->expansions.find(index);
                if (source.repeating && !source.cancelled && !entry->givenUp.count(index) &&
                    (work == entry->expansions.end() || !work->second.done)) {
                    ++overBudget;
                }
            }
        }
    }

    for (const Repeating& file : repeating) {
        const Entry& entry = *file.entry;
        if (entry.window != from || !entry.givenUp.empty()) {
            ++result.skipped;
        }
        if (entry.window == from) {
            for (const auto& [index, start] : entry.occurrences) {
                addEvent(*file.item, entry.sources[size_t(index)], start);
            }
        }
    }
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
