#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <malloc.h>

namespace quillmere::test {

// A "<field>: <n> kB" line of /proc/self/status, in bytes; 0 when unreadable.
inline qint64 statusKilobytes(const QByteArray& field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':')) {
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
    }
    return 0;
}

// This process's resident memory now, in bytes (VmRSS); 0 when unreadable.
inline qint64 residentBytes() {
    return statusKilobytes("VmRSS");
}

// The most memory this process has held since the last reset, in bytes (VmHWM); 0 when unreadable.
inline qint64 peakResidentBytes() {
    return statusKilobytes("VmHWM");
}

// Starts the peak over from what is resident now; whether the kernel let it.
inline bool resetPeakResident() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// The bytes this process holds allocated on the heap now: unlike the resident size, it falls
// again when memory is freed, so it tells what a piece of data keeps.
inline qint64 heapInUseBytes() {
    return qint64(mallinfo2().uordblks);
}

} // namespace quillmere::test
