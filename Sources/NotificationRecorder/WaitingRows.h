#pragma once

#include "NotchCore/Support/Date.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <deque>

namespace quillmere {
class NotificationDatabaseWriter;
}

namespace quillmere::recorder {

// The notifications taken from the bus that are not in the database yet, and when to try writing
// them. At most `most` of them wait (the oldest dropped and counted). They are written at once
// while the database takes writes; after a try it refused (a full disk, a read-only file, another
// writer keeping it past the busy timeout) the next try comes after 1 s, then twice as long each
// time up to a minute, also while no row waits, so that the refusal ends once it passes.
class WaitingRows {
public:
    static constexpr int firstRetryMs = 1000;
    static constexpr int longestRetryMs = 60000;

    struct Row {
        QString appIdentifier;
        QByteArray payload;
        Date date = 0;
    };

    // What the mirror is told: the rows that wait, those dropped meanwhile, and why the database
    // refused the last try (0: it did not).
    struct Report {
        std::size_t rows = 0;
        std::size_t dropped = 0;
        int error = 0;
        friend bool operator==(const Report&, const Report&) = default;
    };

    explicit WaitingRows(std::size_t most) : most_(most) {}

    void add(Row row);
    // Whether the next row added drops the oldest.
    bool full() const { return rows_.size() >= most_; }
    // Milliseconds until the next try is due: 0 at once, -1 when there is nothing to try.
    int msUntilTry(qint64 nowMs) const;
    // One try: every waiting row in one commit (once more at once when the database was removed
    // under it); where the disk has no room for all of them, one commit per row, oldest first,
    // as far as the room goes. With no row waiting, whether the
    // database takes writes again. How many rows were written.
    std::size_t write(NotificationDatabaseWriter& writer, qint64 nowMs);
    // A try that failed before it reached the database (its lock, its opening), for `error`.
    void refused(int error, qint64 nowMs);
    Report report() const { return {rows_.size(), dropped_, error_}; }

private:
    // One commit of the rows [first, last); 0, or why it failed (nothing of it is then written).
    static int commit(NotificationDatabaseWriter& writer, std::deque<Row>::const_iterator first,
                      std::deque<Row>::const_iterator last);
    void tried(int error, qint64 nowMs);

    std::size_t most_;
    std::deque<Row> rows_;
    std::size_t dropped_ = 0;
    int error_ = 0;
    int retryMs_ = 0;
    qint64 nextTryMs_ = 0;
};

} // namespace quillmere::recorder
