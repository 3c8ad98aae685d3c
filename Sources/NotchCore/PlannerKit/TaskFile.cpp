/*
 * Reads planner tasks out of parsed to-do components and rewrites the check-off properties of a
 * to-do directly in the item's bytes. patched splits the text into unfolded content lines with
 * byte ranges, checks the nesting, finds the first top-level to-do that overrides no occurrence,
 * and replaces, drops or appends only its six check-off properties, copying every other byte
 * unchanged.
 */
#include "NotchCore/PlannerKit/TaskFile.h"

#include "NotchCore/CalendarKit/ICalDocument.h"
#include "NotchCore/CalendarKit/VdirFolder.h"

#include <QDateTime>

#include <array>
#include <vector>

namespace quillmere {

// Occurrence overrides carry RECURRENCE-ID; the first to-do without one is taken, and nullptr
// means there is none.
icalcomponent* TaskFile::master(const ICalDocument& document) {
    for (icalcomponent* todo : document.components(ICAL_VTODO_COMPONENT)) {
        if (!icalcomponent_get_first_property(todo, ICAL_RECURRENCEID_PROPERTY)) {
            return todo;
        }
    }
    return nullptr;
}

bool TaskFile::isCompleted(icalcomponent* todo) {
    const icalproperty_status status = icalcomponent_get_status(todo);
    if (status == ICAL_STATUS_COMPLETED) {
        return true;
    }
    // A completion date without any status is a completed to-do too.
    return status == ICAL_STATUS_NONE &&
           icalcomponent_get_first_property(todo, ICAL_COMPLETED_PROPERTY) != nullptr;
}

bool TaskFile::isOpen(icalcomponent* todo) {
    return !isCompleted(todo) && icalcomponent_get_status(todo) != ICAL_STATUS_CANCELLED;
}

bool TaskFile::isRepeating(icalcomponent* todo) {
    return icalcomponent_get_first_property(todo, ICAL_RRULE_PROPERTY) ||
           icalcomponent_get_first_property(todo, ICAL_RDATE_PROPERTY);
}

std::pair<std::optional<Date>, bool> TaskFile::due(icalcomponent* todo, icalcomponent* calendar,
                                                   ICalTimes& times) {
    icalproperty* property = icalcomponent_get_first_property(todo, ICAL_DUE_PROPERTY);
    if (!property) {
        return {std::nullopt, false};
    }
    const icaltimetype value = icalproperty_get_due(property);
    // A due value the converter cannot place is treated as no due date at all, not as an error.
    const auto at = times.instant(value, ICalDocument::zoneId(property), calendar);
    if (!at) {
        return {std::nullopt, false};
    }
    // A date-only DUE still yields an instant, flagged as having no time.
    return {at, !value.is_date};
}

NotchTask TaskFile::task(icalcomponent* todo, icalcomponent* calendar, ICalTimes& times,
                         const QString& untitled) {
    NotchTask task;
    const QString title =
        ICalDocument::text(todo, ICAL_SUMMARY_PROPERTY).value_or(QString()).trimmed();
    // A blank or whitespace-only summary becomes the caller's `untitled` text; otherwise the
    // trimmed title is passed through VdirFolder::bounded.
    task.title = title.isEmpty() ? untitled : VdirFolder::bounded(title);
    const auto [when, hasTime] = TaskFile::due(todo, calendar, times);
    task.due = when;
    task.hasTime = when && hasTime;
    task.isCompleted = isCompleted(todo);
    task.isRepeating = isRepeating(todo);
    // Without a PRIORITY line the task keeps 0, whose rank is 10, after every set priority.
    if (icalcomponent_get_first_property(todo, ICAL_PRIORITY_PROPERTY)) {
        task.priority = icalproperty_get_priority(
            icalcomponent_get_first_property(todo, ICAL_PRIORITY_PROPERTY));
    }
    return task;
}

namespace {

// One content line of the text with its folded continuation lines: bytes [begin, end).
struct Line {
    qsizetype begin = 0;
    qsizetype end = 0;
    QByteArray name;   // upper case
    QByteArray value;  // unfolded, for BEGIN/END and SEQUENCE
    QByteArray ending; // the line break that ends it
};

std::vector<Line> contentLines(const QByteArray& text) {
    std::vector<Line> lines;
    qsizetype at = 0;
    while (at < text.size()) {
        Line line;
        line.begin = at;
        QByteArray unfolded;
        do {
            qsizetype breakAt = text.indexOf('\n', at);
            qsizetype next = breakAt < 0 ? text.size() : breakAt + 1;
            qsizetype contentEnd = breakAt < 0 ? text.size() : breakAt;
            // A CRLF break loses its CR from the content but keeps it in `ending`, so a rewritten
            // line can reuse the very same break.
            if (contentEnd > at && text[contentEnd - 1] == '\r') {
                --contentEnd;
            }
            const qsizetype skip = (at == line.begin) ? 0 : 1; // the folding blank
            unfolded += text.mid(at + skip, contentEnd - at - skip);
            line.ending = text.mid(contentEnd, next - contentEnd);
            at = next;
        } while (at < text.size() && (text[at] == ' ' || text[at] == '\t'));
        line.end = at;
        qsizetype cut = 0;
        // The name stops at the first ':' or ';', so parameters are cut off: "DUE;VALUE=DATE:x"
        // has the name DUE.
        while (cut < unfolded.size() && unfolded[cut] != ':' && unfolded[cut] != ';') {
            ++cut;
        }
        line.name = unfolded.left(cut).trimmed().toUpper();
        const qsizetype colon = unfolded.indexOf(':');
        line.value = colon < 0 ? QByteArray() : unfolded.mid(colon + 1).trimmed();
        lines.push_back(std::move(line));
    }
    return lines;
}

const std::array<QByteArray, 6> patchedNames{"STATUS",        "COMPLETED", "PERCENT-COMPLETE",
                                             "LAST-MODIFIED", "DTSTAMP",   "SEQUENCE"};

// The UTC stamp in yyyyMMdd'T'HHmmss'Z' form, used for COMPLETED, LAST-MODIFIED and DTSTAMP.
QByteArray utcStamp(Date now) {
    return DateTime::toQDateTime(now)
        .toUTC()
        .toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"))
        .toLatin1();
}

} // namespace

std::optional<QByteArray> TaskFile::patched(const QByteArray& text, bool completed, Date now) {
    // The parser stops at a null byte: what lies past it would be patched blind.
    if (text.contains('\0')) {
        return std::nullopt;
    }
    const std::vector<Line> lines = contentLines(text);

    // Find the first to-do directly inside the calendar that overrides no occurrence. The whole
    // text must nest: a component without a name, or an end that closes another one, leaves
    // no telling which component a line belongs to.
    std::vector<QByteArray> stack;
    std::optional<size_t> begin, end;
    std::vector<size_t> own; // its own lines, not those of its alarms
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        if ((line.name == "BEGIN" || line.name == "END") && line.value.isEmpty()) {
            return std::nullopt;
        }
        if (line.name == "BEGIN") {
            const QByteArray kind = line.value.toUpper();
            // Only a VTODO whose sole enclosing component is VCALENDAR qualifies; deeper to-dos
            // are passed over, and `own` restarts in case an earlier candidate turned out to be an
            // override.
            if (!begin && kind == "VTODO" && stack.size() == 1 && stack[0] == "VCALENDAR") {
                begin = i;
                own.clear();
            }
            stack.push_back(kind);
            continue;
        }
        if (line.name == "END") {
            if (stack.empty() || stack.back() != line.value.toUpper()) {
                return std::nullopt; // unbalanced: not a text to patch
            }
            stack.pop_back();
            // An END that brings the stack back to just VCALENDAR closes the candidate; if one of
            // its own lines is RECURRENCE-ID it is dropped and the search goes on to the next
            // to-do.
            if (begin && !end && stack.size() == 1) {
                const bool overridesOne = std::any_of(own.begin(), own.end(), [&](size_t k) {
                    return lines[k].name == "RECURRENCE-ID";
                });
                if (overridesOne) {
                    begin.reset();
                } else {
                    end = i;
                }
            }
            continue;
        }
        // Only lines at depth 2 belong to the to-do itself; lines inside a nested alarm sit deeper
        // and are never patched.
        if (begin && !end && stack.size() == 2) {
            own.push_back(i);
        }
    }
    // No qualifying to-do, or components still open at the end of the text, means there is nothing
    // to patch.
    if (!begin || !end || !stack.empty()) {
        return std::nullopt;
    }

    int sequence = 0;
    bool hasPercent = false;
    for (size_t k : own) {
        if (lines[k].name == "SEQUENCE") {
            bool ok = false;
            const int value = lines[k].value.toInt(&ok);
            // A SEQUENCE that is not a number, is negative or is 1000000000 or more counts as 0,
            // so the new one is 1; with several such lines the last one read wins.
            sequence = ok && value >= 0 && value < 1000000000 ? value : 0;
        }
        hasPercent = hasPercent || lines[k].name == "PERCENT-COMPLETE";
    }
    const QByteArray stamp = utcStamp(now);
    // The new value of each patched property; empty: the line goes.
    const auto valueOf = [&](const QByteArray& name) -> QByteArray {
        if (name == "STATUS") {
            return completed ? "COMPLETED" : "NEEDS-ACTION";
        }
        if (name == "COMPLETED") {
            return completed ? stamp : QByteArray();
        }
        if (name == "PERCENT-COMPLETE") {
            // Reopening keeps PERCENT-COMPLETE only if the to-do had one, which is then set to 0.
            return completed ? QByteArray("100") : (hasPercent ? QByteArray("0") : QByteArray());
        }
        if (name == "SEQUENCE") {
            return QByteArray::number(sequence + 1);
        }
        return stamp; // LAST-MODIFIED, DTSTAMP
    };

    // New lines take the break that ends the to-do's END line, or CRLF when that line ends the
    // text without one.
    const QByteArray eol = lines[*end].ending.isEmpty() ? QByteArray("\r\n") : lines[*end].ending;
    QByteArray out;
    out.reserve(text.size() + 256);
    std::vector<QByteArray> written;
    qsizetype copied = 0;
    for (size_t k : own) {
        const Line& line = lines[k];
        if (std::find(patchedNames.begin(), patchedNames.end(), line.name) == patchedNames.end()) {
            continue;
        }
        // The text before each patched line is copied verbatim, and the line itself is replaced in
        // place, keeping its position and its own break.
        out += text.mid(copied, line.begin - copied);
        copied = line.end;
        if (std::find(written.begin(), written.end(), line.name) != written.end()) {
            continue; // a repeated line of the same property goes
        }
        written.push_back(line.name);
        const QByteArray value = valueOf(line.name);
        // An empty value, such as COMPLETED on reopening, removes the line without putting
        // anything in its place.
        if (!value.isEmpty()) {
            out += line.name + ':' + value + (line.ending.isEmpty() ? eol : line.ending);
        }
    }
    // Properties the to-do lacked are added in patchedNames order just before its END line; e.g. a
    // to-do with no COMPLETED gains one there when it is checked off.
    out += text.mid(copied, lines[*end].begin - copied);
    for (const QByteArray& name : patchedNames) {
        if (std::find(written.begin(), written.end(), name) != written.end()) {
            continue;
        }
        const QByteArray value = valueOf(name);
        if (!value.isEmpty()) {
            out += name + ':' + value + eol;
        }
    }
    out += text.mid(lines[*end].begin);
    return out;
}

} // namespace quillmere
