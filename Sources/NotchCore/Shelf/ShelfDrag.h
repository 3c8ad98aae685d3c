#pragma once

#include "NotchCore/Shelf/ShelfItem.h"

#include <QList>

namespace quillmere {

// What a drag out of the shelf carries: one item as its own file, or several items (in shelf
// order) to be packed into one zip archive.
struct ShelfDrag {
    enum class Kind { file, archive };

    Kind kind = Kind::file;
    QList<ShelfItem> items; // exactly one for `file`

    static ShelfDrag file(const ShelfItem& item) { return {Kind::file, {item}}; }
    static ShelfDrag archive(const QList<ShelfItem>& items) { return {Kind::archive, items}; }

    friend bool operator==(const ShelfDrag&, const ShelfDrag&) = default;
};

} // namespace quillmere
