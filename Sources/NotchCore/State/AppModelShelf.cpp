// The central model's shelf and clipboard operations.
#include "NotchCore/Shelf/ShelfStore.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/Support/Clock.h"
#include "NotchCore/Support/Log.h"

#include <QFileInfo>

#include <algorithm>

namespace quillmere {

// ---- Shelf.

int AppModel::addToShelf(const QList<QUrl>& urls) {
    QList<ShelfItem> added;
    // Duplicates are checked against the shelf and the batch so far. For [a, a, b] with a already
    // shelved, only b is added and 1 is returned.
    const auto isOnShelf = [&](const QUrl& url) {
        const auto sameURL = [&url](const ShelfItem& item) { return item.url == url; };
        return std::any_of(shelfItems_.cbegin(), shelfItems_.cend(), sameURL) ||
               std::any_of(added.cbegin(), added.cend(), sameURL);
    };
    for (const QUrl& url : urls) {
        if (isOnShelf(url)) {
            continue;
        }
        // A non-local URL gives an empty path, so the file does not exist and the name falls back
        // to the URL.
        const QFileInfo info(url.toLocalFile());
        ShelfItem item;
        item.id = QUuid::createUuid();
        item.url = url;
        item.name = info.exists() ? info.fileName() : url.fileName();
        // QFileInfo gives an empty name for a path ending in a slash, so the URL's name is tried.
        if (item.name.isEmpty()) {
            item.name = url.fileName();
        }
        // A folder has no size of its own.
        item.byteSize = info.isFile() ? info.size() : 0;
        item.kind = ShelfItem::kindFor(url);
        item.addedAt = clock_.now();
        added.append(item);
    }
    if (!added.isEmpty()) {
        // New items are appended in one change, after the existing ones, in input order.
        modifyShelfItems([&added](QList<ShelfItem>& items) { items.append(added); });
    }
    // The count of items actually added; 0 when every URL was already there.
    return static_cast<int>(added.size());
}

void AppModel::removeFromShelf(const QSet<QUuid>& ids) {
    modifyShelfItems([&ids](QList<ShelfItem>& items) {
        items.removeIf([&ids](const ShelfItem& item) { return ids.contains(item.id); });
    });
    // Removed ids also leave the selection, so it never refers to a missing item.
    modifyShelfSelection([&ids](QSet<QUuid>& selection) { selection.subtract(ids); });
}

void AppModel::clearShelf() {
    modifyShelfItems([](QList<ShelfItem>& items) { items.clear(); });
    modifyShelfSelection([](QSet<QUuid>& selection) { selection.clear(); });
}

void AppModel::toggleShelfSelection(const QUuid& id) {
    modifyShelfSelection([&id](QSet<QUuid>& selection) {
        // remove() returns false when the id was absent, which turns the call into a toggle.
        if (!selection.remove(id)) {
            selection.insert(id);
        }
    });
}

void AppModel::refreshShelf() {
    const QSet<QUuid> gone = ShelfStore::missing(shelfItems_);
    if (gone.isEmpty()) {
        return;
    }
    // Only the count is logged, not the paths.
    qCInfo(Log::shelf()) << "Убрано пропавших файлов:" << gone.size();
    removeFromShelf(gone);
}

QList<ShelfItem> AppModel::selectedShelfItems() const {
    QList<ShelfItem> out;
    // The result follows shelf order, not the order of selection.
    for (const ShelfItem& item : shelfItems_) {
        if (shelfSelection_.contains(item.id)) {
            out.append(item);
        }
    }
    return out;
}

ShelfDrag AppModel::dragging(const ShelfItem& item) const {
    const QList<ShelfItem> selected = selectedShelfItems();
    // An archive is built only when the dragged item belongs to a selection of two or more.
    // Dragging an unselected item drags just that file.
    if (selected.size() >= 2 && shelfSelection_.contains(item.id)) {
        return ShelfDrag::archive(selected);
    }
    return ShelfDrag::file(item);
}

// ---- Clipboard.

bool AppModel::copyToPasteboard(const ClipboardEntry& entry) {
    if (!clipboardCopyHandler) {
        return false;
    }
    // The handler is copied so that it outlives any reassignment made during the call.
    const auto handler = clipboardCopyHandler;
    return handler(entry);
}

void AppModel::removeFromClipboard(const QSet<QUuid>& ids) {
    modifyClipboard([&ids](QList<ClipboardEntry>& entries) {
        entries.removeIf([&ids](const ClipboardEntry& entry) { return ids.contains(entry.id); });
    });
    // The handler is told after the local removal, with the same ids, even those that matched
    // nothing.
    call(clipboardRemoveHandler, ids);
}

void AppModel::clearClipboard() {
    modifyClipboard([](QList<ClipboardEntry>& entries) { entries.clear(); });
    call(clipboardClearHandler);
}

} // namespace quillmere
