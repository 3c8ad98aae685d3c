#include "NotchCore/Shelf/ShelfStore.h"

#include <QFileInfo>

namespace quillmere {

QSet<QUuid> ShelfStore::missing(const QList<ShelfItem>& items) {
    QSet<QUuid> gone;
    for (const ShelfItem& item : items) {
        const QString path = item.url.isLocalFile() ? item.url.toLocalFile() : item.url.path();
        if (path.isEmpty() || !QFileInfo::exists(path)) {
            gone.insert(item.id);
        }
    }
    return gone;
}

} // namespace quillmere
