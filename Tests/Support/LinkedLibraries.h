#pragma once

#include <QProcess>
#include <QStringList>

namespace quillmere::test {

// The shared libraries the loader maps for `program` before main(), in its search order, as ldd
// names them ("libQt6Core.so.6"); empty when ldd fails.
inline QStringList linkedLibraries(const QString& program) {
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {program});
    if (!ldd.waitForFinished(20000)) {
        return {};
    }
    QStringList names;
    for (const QByteArray& line : ldd.readAllStandardOutput().split('\n')) {
        const QByteArray name = line.trimmed().split(' ').value(0);
        if (!name.isEmpty()) {
            names << QString::fromUtf8(name);
        }
    }
    return names;
}

} // namespace quillmere::test
