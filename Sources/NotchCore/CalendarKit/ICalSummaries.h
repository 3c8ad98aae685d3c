#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace quillmere {

// The SUMMARY of each event as written in the file. The iCalendar library trims blanks around a
// value and drops an empty one, but a title is shown exactly as its author wrote it: this reads
// the raw lines, unfolded and unescaped, of the events directly inside the file's first calendar.
class ICalSummaries {
public:
    // One entry per such event, in file order: its first SUMMARY, none when it has none.
    static std::vector<std::optional<QString>> ofEvents(const QByteArray& text);

    // A property value with the iCalendar escapes (\\ \; \, \n \N) undone.
    static QString unescaped(QByteArrayView value);
};

} // namespace quillmere
