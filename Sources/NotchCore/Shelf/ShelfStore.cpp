#include "NotchCore/Shelf/ShelfStore.h"

#include "NotchCore/Support/AppFolders.h"

#include <QDir>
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

int ShelfStore::purgeArchives(const std::optional<QString>& folder, const QList<ShelfItem>& keeping,
                              double grace, Date now) {
    const std::optional<QString> root = folder ? folder : AppFolders::privateTemporaryFolder();
    if (!root) {
        return 0;
    }
    const QDir dir(*root);
    int removed = 0;
    const auto entries = dir.entryInfoList({archivePrefix + QLatin1Char('*')},
                                           QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink() ||
            QUuid::fromString(entry.fileName().mid(archivePrefix.size())).isNull()) {
            continue;
        }
        const Date modified = DateTime::fromQDateTime(entry.lastModified());
        if (!(now - modified > grace)) {
            continue;
        }
        const QString inside = entry.absoluteFilePath() + QLatin1Char('/');
        const bool kept = std::any_of(keeping.begin(), keeping.end(), [&](const ShelfItem& item) {
            return item.url.isLocalFile() && item.url.toLocalFile().startsWith(inside);
        });
        if (!kept && AppFolders::removeTree(entry.absoluteFilePath())) {
            ++removed;
        }
    }
    return removed;
}

} // namespace quillmere
