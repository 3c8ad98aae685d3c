#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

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

} // namespace quillmere::test
