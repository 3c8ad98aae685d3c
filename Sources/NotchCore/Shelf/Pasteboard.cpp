#include "NotchCore/Shelf/Pasteboard.h"

namespace quillmere {

PasteboardContents Pasteboard::contents(qsizetype byteLimit) const {
    PasteboardContents contents;
    PasteboardItem item;
    qsizetype total = 0;
    for (const QString& type : types()) {
        const std::optional<QByteArray> bytes = data(type);
        if (!bytes || bytes->isEmpty()) {
            continue;
        }
        if (total + bytes->size() > byteLimit) {
            contents.isComplete = false;
            continue;
        }
        total += bytes->size();
        item.insert(type, *bytes);
    }
    if (!item.isEmpty()) {
        contents.items.append(item);
    }
    return contents;
}

bool Pasteboard::writeItems(const QList<PasteboardItem>&) {
    return false;
}

} // namespace quillmere
