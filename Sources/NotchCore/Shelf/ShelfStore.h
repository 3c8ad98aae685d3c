#pragma once

#include "NotchCore/Shelf/ShelfItem.h"
#include "NotchCore/Support/Date.h"

#include <QList>
#include <QSet>
#include <QUuid>

#include <optional>

namespace quillmere {

// The shelf's rules about the files behind its items.
class ShelfStore {
public:
    // The ids of the items whose file no longer exists at its path (a dangling link counts as
    // gone).
    static QSet<QUuid> missing(const QList<ShelfItem>& items);

    // The prefix of the temporary folders that dragged shelf items are archived into.
    static inline const QString archivePrefix = QStringLiteral("Quillmere-архив-");

    // Removes archive folders (the prefix and a UUID) in `folder` (none: the private temporary
    // folder) older than `grace` seconds that hold none of `keeping`. Links are never followed.
    // Answers how many were removed.
    static int purgeArchives(const std::optional<QString>& folder, const QList<ShelfItem>& keeping,
                             double grace, Date now);
};

} // namespace quillmere
