#pragma once

// What a file holds now; empty when it cannot be read (missing, a folder, out of reach).
#include <QByteArray>
#include <QFile>
#include <QString>

namespace quillmere::test {

inline QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace quillmere::test
