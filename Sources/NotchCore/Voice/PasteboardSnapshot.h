#pragma once

#include "NotchCore/Shelf/Pasteboard.h"

#include <QList>
#include <QSet>
#include <QString>

namespace quillmere {

// A copy of what the clipboard held before a dictated text replaced it, to be put back after the
// paste: every item's types with their bytes, the change count when it was taken, and whether
// everything fitted under the byte bound.
struct PasteboardSnapshot {
    static constexpr qsizetype maxBytes = 16 * 1024 * 1024;

    QList<PasteboardItem> items;
    qint64 changeCount = 0;
    bool isComplete = true;

    bool isEmpty() const { return items.isEmpty(); }

    // Reads the clipboard within `limit` bytes; the change count is read after the items.
    static PasteboardSnapshot take(const Pasteboard& pasteboard, qsizetype limit);

    struct Fitted {
        QList<PasteboardItem> kept;
        bool isComplete = true;
    };
    // Drops empty data and items left empty; keeps the items that still fit in order (a later,
    // smaller item may fit after a larger one did not) and says whether any was left out.
    static Fitted fit(const QList<PasteboardItem>& items, qsizetype limit);

    // Writes the items back in one step; false for an empty snapshot, which leaves the clipboard
    // untouched, and when the clipboard refused them.
    bool restore(Pasteboard& pasteboard) const;

    static qsizetype bytes(const PasteboardItem& item);
    static qsizetype totalBytes(const QList<PasteboardItem>& items);
    static QSet<QString> types(const QList<PasteboardItem>& items);

    friend bool operator==(const PasteboardSnapshot&, const PasteboardSnapshot&) = default;
};

} // namespace quillmere
