/*
 * Reads the kernel's lock list through a Source. readKernels opens /proc/locks as a ProcLocks and
 * passes it to read, which takes up to mostReadings whole readings and returns the first one that
 * repeats the one before it; otherwise it returns every reading joined.
 */
#include "NotchCore/Notifications/LockList.h"

#include <QList>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace quillmere {

namespace {

class ProcLocks : public LockList::Source {
public:
    ProcLocks() : file_(::open("/proc/locks", O_RDONLY | O_CLOEXEC)) {}
    ~ProcLocks() override {
        if (file_ >= 0) {
            ::close(file_);
        }
    }
    ProcLocks(const ProcLocks&) = delete;
    ProcLocks& operator=(const ProcLocks&) = delete;
    bool isOpen() const { return file_ >= 0; }
    qint64 readAt(char* into, qint64 most, qint64 offset) override {
        ssize_t read = -1;
        // A read cut short by a signal is tried again; any other failure returns -1, which ends
        // the reading.
        while ((read = ::pread(file_, into, size_t(most), off_t(offset))) < 0 && errno == EINTR) {
        }
        return read;
    }

private:
    int file_;
};

// One reading from the start to the end (or `most` bytes).
QByteArray readOnce(LockList::Source& source, qint64 most) {
    QByteArray text(most, Qt::Uninitialized);
    qint64 got = 0;
    while (got < most) {
        const qint64 read = source.readAt(text.data() + got, most - got, got);
        // Zero (the end) or -1 (failure) stops the loop, and the bytes read so far are kept as the
        // reading.
        if (read <= 0) {
            break;
        }
        got += read;
    }
    text.truncate(got);
    return text;
}

} // namespace

QByteArray LockList::read(Source& source, qint64 most) {
    QList<QByteArray> readings;
    for (int i = 0; i < mostReadings; ++i) {
        QByteArray text = readOnce(source, most);
        if (!readings.isEmpty() && text == readings.last()) {
            return text;
        }
        readings << std::move(text);
    }
    QByteArray together;
    for (const QByteArray& text : std::as_const(readings)) {
        together += text;
        // Each reading ends with a newline so its last line does not run into the next reading's
        // first.
        if (!together.isEmpty() && !together.endsWith('\n')) {
            together += '\n';
        }
    }
    return together;
}

QByteArray LockList::readKernels(qint64 most) {
    ProcLocks file;
    return file.isOpen() ? read(file, most) : QByteArray();
}

} // namespace quillmere
