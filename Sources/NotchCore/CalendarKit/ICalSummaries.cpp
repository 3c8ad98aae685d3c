/*
 * Reads event titles straight from the raw iCalendar lines: it unfolds continuation lines, follows
 * BEGIN/END nesting to find the events directly inside the first top-level VCALENDAR, and keeps
 * each one's first SUMMARY unescaped. Its list lines up by index with the events libical reads
 * from the same text, which ICalDocument relies on to pair them.
 */
#include "NotchCore/CalendarKit/ICalSummaries.h"

#include <QList>

namespace quillmere {

namespace {

// The name of a content line: up to its first ';' or ':'.
QByteArrayView lineName(QByteArrayView line) {
    // Example: "DTSTART;TZID=x:20240101T090000" gives "DTSTART".
    qsizetype end = 0;
    while (end < line.size() && line[end] != ';' && line[end] != ':') {
        ++end;
    }
    return line.first(end);
}

// The value: after the first ':' that is not inside a quoted parameter value.
std::optional<QByteArrayView> lineValue(QByteArrayView line) {
    // Example: `X;P="a:b":v` gives "v", because the colon inside quotes is skipped.
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == '"') {
            quoted = !quoted;
        } else if (line[i] == ':' && !quoted) {
            return line.sliced(i + 1);
        }
    }
    return std::nullopt;
}

bool named(QByteArrayView name, const char* wanted) {
    return name.compare(QByteArrayView(wanted), Qt::CaseInsensitive) == 0;
}

} // namespace

QString ICalSummaries::unescaped(QByteArrayView value) {
    QByteArray out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // A lone backslash at the very end is kept as is.
        if (c != '\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const char next = value[++i];
        switch (next) {
        case 'n':
        case 'N':
            out += '\n';
            break;
        case '\\':
        case ';':
        case ',':
            out += next;
            break;
        default:
            out += c; // not an escape: kept as written
            out += next;
        }
    }
    return QString::fromUtf8(out);
}

std::vector<std::optional<QString>> ICalSummaries::ofEvents(const QByteArray& text) {
    // Unfolded lines: a line that starts with a blank continues the one before.
    QList<QByteArray> lines;
    // Splits on LF and strips one trailing CR, so both CRLF and LF files read alike.
    for (QByteArrayView rest(text); !rest.isEmpty();) {
        qsizetype end = rest.indexOf('\n');
        QByteArrayView line = end < 0 ? rest : rest.first(end);
        rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        // Example: "SUMMARY:Te" followed by " am" becomes "SUMMARY:Team"; only the one leading
        // blank is dropped.
        if (!lines.isEmpty() && !line.isEmpty() && (line[0] == ' ' || line[0] == '\t')) {
            lines.last() += line.sliced(1);
        } else {
            lines.append(line.toByteArray());
        }
    }

    std::vector<std::optional<QString>> found;
    int depth = 0;
    bool inCalendar = false; // inside the first top-level calendar
    bool calendarSeen = false;
    bool inEvent = false; // inside one of its events, at the event's own level
    for (const QByteArray& line : lines) {
        const QByteArrayView name = lineName(line);
        const auto value = lineValue(line);
        if (named(name, "BEGIN") && value) {
            ++depth;
            // Later top-level calendars are ignored, matching how ICalDocument picks its calendar.
            if (depth == 1 && !calendarSeen && named(*value, "VCALENDAR")) {
                inCalendar = calendarSeen = true;
            } else if (depth == 2 && inCalendar && named(*value, "VEVENT")) {
                inEvent = true;
                // An entry is added for every event, even one without SUMMARY, so the indexes stay
                // aligned.
                found.emplace_back();
            }
            continue;
        }
        if (named(name, "END") && value) {
            if (depth == 2) {
                inEvent = false;
            } else if (depth == 1) {
                inCalendar = false;
            }
            // Clamped so that a stray END cannot push the depth below zero.
            depth = std::max(0, depth - 1);
            continue;
        }
        // Depth 2 keeps a SUMMARY in a nested component such as an alarm (depth 3) from counting;
        // an entry already set keeps the event's first SUMMARY.
        if (inEvent && depth == 2 && !found.back() && named(name, "SUMMARY") && value) {
            found.back() = unescaped(*value);
        }
    }
    return found;
}

} // namespace quillmere
