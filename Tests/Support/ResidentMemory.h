#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <malloc.h>

namespace quillmere::test {

// This process's resident memory now, in bytes (VmRSS of /proc/self/status); 0 when unreadable.
inline qint64 residentBytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
    }
    return 0;
}

// The bytes this process holds allocated on the heap now: unlike the resident size, it falls
// again when memory is freed, so it tells what a piece of data keeps.
inline qint64 heapInUseBytes() {
    return qint64(mallinfo2().uordblks);
}

} // namespace quillmere::test
