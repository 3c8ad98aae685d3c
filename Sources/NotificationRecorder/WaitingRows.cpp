#include "WaitingRows.h"

#include "NotchCore/Notifications/NotificationDatabaseWriter.h"

#include <algorithm>
#include <cerrno>
#include <iterator>

namespace quillmere::recorder {

namespace {

bool noRoom(int error) {
    return error == ENOSPC || error == EDQUOT;
}

} // namespace

void WaitingRows::add(Row row) {
    rows_.push_back(std::move(row));
    if (rows_.size() > most_) {
        rows_.pop_front();
        ++dropped_;
    }
}

int WaitingRows::msUntilTry(qint64 nowMs) const {
    if (error_ == 0) {
        return rows_.empty() ? -1 : 0;
    }
    return int(std::clamp<qint64>(nextTryMs_ - nowMs, 0, longestRetryMs));
}

int WaitingRows::commit(NotificationDatabaseWriter& writer, std::deque<Row>::const_iterator first,
                        std::deque<Row>::const_iterator last) {
    bool done = writer.begin();
    for (auto row = first; done && row != last; ++row) {
        done = writer.insert(row->appIdentifier, row->payload, row->date).has_value();
    }
    done = done && writer.commit();
    if (done) {
        return 0;
    }
    const int error = writer.failure() != 0 ? writer.failure() : EIO;
    writer.rollback();
    return error;
}

std::size_t WaitingRows::write(NotificationDatabaseWriter& writer, qint64 nowMs) {
    if (rows_.empty()) {
        tried(writer.writable() ? 0 : (writer.failure() != 0 ? writer.failure() : EIO), nowMs);
        return 0;
    }
    std::size_t written = 0;
    int error = commit(writer, rows_.cbegin(), rows_.cend());
    if (error == ENOENT) {
        // The database was removed under the commit: the rows go into the one made anew now,
        // not after a pause that would have the page tell of a file that is not there.
        error = commit(writer, rows_.cbegin(), rows_.cend());
    }
    if (error == 0) {
        written = rows_.size();
        rows_.clear();
    } else if (noRoom(error) && rows_.size() > 1) {
        // Room for some of them, maybe: the failed try gave back what it took.
        while (!rows_.empty() &&
               (error = commit(writer, rows_.cbegin(), std::next(rows_.cbegin()))) == 0) {
            rows_.pop_front();
            ++written;
        }
    }
    tried(error, nowMs);
    return written;
}

void WaitingRows::refused(int error, qint64 nowMs) {
    tried(error != 0 ? error : EIO, nowMs);
}

void WaitingRows::tried(int error, qint64 nowMs) {
    error_ = error;
    if (error == 0) {
        retryMs_ = 0;
        if (rows_.empty()) {
            dropped_ = 0;
        }
        return;
    }
    retryMs_ = retryMs_ == 0 ? firstRetryMs : std::min(retryMs_ * 2, longestRetryMs);
    nextTryMs_ = nowMs + retryMs_;
}

} // namespace quillmere::recorder
