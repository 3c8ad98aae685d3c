#pragma once

#include "NotchCore/CalendarKit/NotchEvent.h"
#include "NotchCore/CalendarKit/VdirCache.h"
#include "NotchCore/CalendarKit/VdirFolder.h"
#include "NotchCore/Support/LocalCalendar.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace quillmere {

// Reads the events of today and tomorrow from a vdir store. Parsed files are kept by path and
// read again only when their size, modification time or inode changes. Not thread-safe: one
// reader belongs to one worker.
class CalendarReader {
public:
    // Steps a repeating event may take through its rule before it is given up on.
    static constexpr int maxRecurrenceSteps = 100000;
    // Days in the window, from the start of today.
    static constexpr int windowDays = 2;

    struct Result {
        QList<NotchEvent> events;
        QStringList folders; // the folders that were read, to be watched
        // Items too large, over the limit, not a calendar, cut short or without a readable
        // event, or endless: each counts once.
        int skipped = 0;
    };

    CalendarReader();
    ~CalendarReader();

    // The events that overlap the window, cancelled ones left out, all-day events first, then
    // by start; none when the root cannot be listed.
    std::optional<Result> read(const QString& root, Date now, const LocalCalendar& calendar);

    // All-day events first, then by start; equal ones keep their order.
    static void sort(QList<NotchEvent>& events);

private:
    struct Source;
    struct Entry;

    std::unique_ptr<VdirCache<Entry>> cache_; // behind a pointer: `Entry` is complete only inside
    QString zone_;                            // the zone the cache was built in
};

} // namespace quillmere
