#pragma once

// As another program writes a file the application follows: in place, as an editor saves; or a
// new file beside it renamed over it, as a sync client does.
#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QString>

namespace quillmere::test {

inline bool writeInPlace(const QString& path, const QByteArray& data) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

inline bool replaceByRename(const QString& path, const QByteArray& data) {
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit();
}

} // namespace quillmere::test
