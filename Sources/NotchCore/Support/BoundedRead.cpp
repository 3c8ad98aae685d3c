#include "NotchCore/Support/BoundedRead.h"

#include <QFile>
#include <QFileInfo>

namespace quillmere {

std::optional<QByteArray> readBounded(const QString& path, qint64 limit) {
    QFile file(path);
    if (!QFileInfo(path).isFile() || file.size() > limit || !file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // The file may have grown since its size was read.
    QByteArray data = file.read(limit + 1);
    if (data.size() > limit) {
        return std::nullopt;
    }
    return data;
}

} // namespace quillmere
