#pragma once

#include "NotchCore/Shelf/ShelfItem.h"

#include <QList>
#include <QSet>
#include <QUuid>

namespace quillmere {

// The shelf's rules about the files behind its items.
class ShelfStore {
public:
    // The ids of the items whose file no longer exists at its path (a dangling link counts as
    // gone).
    static QSet<QUuid> missing(const QList<ShelfItem>& items);
};

} // namespace quillmere
