/*
 * Copies the clipboard's items within a byte bound and writes them back later. take reads the
 * pasteboard's contents capped at the limit and passes them through fit, which drops empty data
 * and any item that would push the running total past the limit; the change count is recorded
 * last. restore hands all kept items to the pasteboard in one write. bytes, totalBytes and types
 * measure item lists by summed data size and by type names.
 */
#include "NotchCore/Voice/PasteboardSnapshot.h"

#include "NotchCore/Support/Log.h"

namespace quillmere {

PasteboardSnapshot PasteboardSnapshot::take(const Pasteboard& pasteboard, qsizetype limit) {
    const PasteboardContents contents = pasteboard.contents(limit);
    Fitted fitted = fit(contents.items, limit);
    PasteboardSnapshot snapshot;
    snapshot.items = std::move(fitted.kept);
    // Incomplete when either the pasteboard's own read stopped short or fit left an item out.
    snapshot.isComplete = fitted.isComplete && contents.isComplete;
    // TextInserter later compares the clipboard's count against this one to tell its own write
    // from a newer copy.
    snapshot.changeCount = pasteboard.changeCount();
    return snapshot;
}

PasteboardSnapshot::Fitted PasteboardSnapshot::fit(const QList<PasteboardItem>& items,
                                                   qsizetype limit) {
    Fitted fitted;
    qsizetype total = 0;
    for (const PasteboardItem& item : items) {
        PasteboardItem filled;
        for (auto it = item.cbegin(); it != item.cend(); ++it) {
            // Empty data is dropped, so a type with no bytes is neither counted nor written back.
            if (!it.value().isEmpty()) {
                filled.insert(it.key(), it.value());
            }
        }
        if (filled.isEmpty()) {
            continue;
        }
        const qsizetype size = bytes(filled);
        // Each item is judged against what is already kept: with a limit of 10 and items of 6, 5
        // and 3 bytes, 6 is kept (total 6), 5 is skipped since 11 exceeds 10, and 3 is kept (total
        // 9).
        if (total + size > limit) {
            fitted.isComplete = false;
            continue;
        }
        total += size;
        fitted.kept.append(std::move(filled));
    }
    return fitted;
}

bool PasteboardSnapshot::restore(Pasteboard& pasteboard) const {
    if (items.isEmpty()) {
        return false;
    }
    // The map keeps every item's types in ascending name order.
    if (pasteboard.writeItems(items)) {
        return true;
    }
    qCWarning(Log::voice()) << "Система не приняла прежнее содержимое буфера обратно";
    return false;
}

qsizetype PasteboardSnapshot::bytes(const PasteboardItem& item) {
    qsizetype total = 0;
    for (const QByteArray& data : item) {
        total += data.size();
    }
    return total;
}

qsizetype PasteboardSnapshot::totalBytes(const QList<PasteboardItem>& items) {
    qsizetype total = 0;
    for (const PasteboardItem& item : items) {
        total += bytes(item);
    }
    return total;
}

QSet<QString> PasteboardSnapshot::types(const QList<PasteboardItem>& items) {
    QSet<QString> names;
    for (const PasteboardItem& item : items) {
        for (auto it = item.cbegin(); it != item.cend(); ++it) {
            names.insert(it.key());
        }
    }
    return names;
}

} // namespace quillmere
