#pragma once

#include "NotchCore/CalendarKit/NotchEvent.h"
#include "NotchCore/CalendarKit/VdirCache.h"
#include "NotchCore/CalendarKit/VdirFolder.h"
#include "NotchCore/Support/Clock.h"
#include "NotchCore/Support/LocalCalendar.h"
#include "NotchCore/Support/OwnFile.h"
#include "NotchCore/Support/SystemClock.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace quillmere {

// Reads the events of today and tomorrow from a vdir store. Parsed files are kept by path and
// read again only when their size, modification time or inode changes. Not thread-safe: one
// reader belongs to one worker.
//
// Repeating events share one budget per read: steps through their rules, occurrences inside the
// window, and time on the monotonic clock. Each file still at work gets an equal share before
// any gets more, and each rule of a file still at work an equal part of the file's share, so no
// rule starves another. A rule not worked out within its part goes on from there at the next
// read (one log line per read tells how many were not shown).
//
// In the user's own places, what below the root is not the user's own is left out and named once
// in the log (VdirFolder). One that needs more than the
// whole budget in a window is given up on until its file changes: known once it has spent a
// part without ending, from the pace at which its steps near the window's end, so every such
// rule of a read is given up in that read. Everything else is still read.
class CalendarReader {
public:
    // Steps through the rules of all repeating events of one read, and the most one rule may
    // take in a window.
    static constexpr int maxRecurrenceSteps = 100000;
    // Occurrences inside the window of all repeating events of one read, and the most one rule
    // may have there: more cannot be shown.
    static constexpr int maxWindowOccurrences = 2000;
    // Seconds one read may spend on repeating events, and one rule in a window.
    static constexpr double maxRecurrenceSeconds = 2;
    // Days in the window, from the start of today.
    static constexpr int windowDays = 2;

    struct Result {
        QList<NotchEvent> events;
        QStringList folders; // the folders that were read, to be watched
        // Items too large, over the limit, not a calendar, cut short or without a readable
        // event, endless, or over the read's budget: each counts once.
        int skipped = 0;
        int leftOut = 0; // items beyond the limit of a calendar that holds events
    };

    // `files` names what is not the user's (shared with the to-do reader of the same store, so
    // that it is named once); none: a reader of its own.
    explicit CalendarReader(const Clock& clock = SystemClock::shared(),
                            std::shared_ptr<OwnFileReader> files = {});
    ~CalendarReader();

    // The events that overlap the window, cancelled ones left out, all-day events first, then
    // by start; none when the root cannot be listed.
    std::optional<Result> read(const QString& root, Date now, const LocalCalendar& calendar);

    // All-day events first, then by start; equal ones keep their order.
    static void sort(QList<NotchEvent>& events);

private:
    struct Source;
    struct Entry;

    struct Expansion;
    struct Slice;

    const Clock& clock_;
    std::unique_ptr<VdirCache<Entry>> cache_; // behind a pointer: `Entry` is complete only inside
    QString zone_;                            // the zone the cache was built in
    std::shared_ptr<OwnFileReader> files_;    // names what is not the user's once
};

} // namespace quillmere
