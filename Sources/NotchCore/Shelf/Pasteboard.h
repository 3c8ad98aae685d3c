#pragma once

#include "NotchCore/Shelf/ClipboardEntry.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quillmere {

// One clipboard item: its types' bytes by type name.
using PasteboardItem = QMap<QString, QByteArray>;

// One type's bytes as read within a byte bound.
struct PasteboardData {
    enum class Status {
        data,
        // Not offered, or the owner refused to convert it.
        absent,
        // Over the bound: refused from the size the owner announced, else from what came.
        tooLarge,
        // Not delivered in time.
        late,
    };
    Status status = Status::absent;
    QByteArray bytes;
};

// One look at the clipboard's content, used by one thread at a time (not necessarily the main
// one).
class PasteboardReader {
public:
    virtual ~PasteboardReader() = default;
    // The MIME types offered; none when the owner did not answer in time.
    virtual std::optional<QStringList> types() = 0;
    // The bytes of `type` when there are at most `byteLimit` of them. Where the owner announces
    // the size first, a larger offer is refused before any of its bytes are read. "text/plain"
    // is the plain text as UTF-8, in whatever text encoding the owner offers it.
    virtual PasteboardData data(const QString& type, qsizetype byteLimit) = 0;
};

// Everything read from the clipboard within a byte bound.
struct PasteboardContents {
    QList<PasteboardItem> items;
    // False when something was left out: an item too large for the bound, or a type not
    // delivered in time.
    bool isComplete = true;
};

// The desktop's clipboard (CLIPBOARD, never the primary selection) as the history sees it: a
// change count, the formats offered, their bytes, and a write that replaces everything at once.
// Main thread only.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    // Rises whenever the clipboard gets a new owner or content; reading it costs nothing, so an
    // idle poll only compares two integers.
    virtual qint64 changeCount() const = 0;
    // The MIME types offered now.
    virtual QStringList types() const = 0;
    // The bytes of one type; nothing when it is not offered.
    virtual std::optional<QByteArray> data(const QString& type) const = 0;
    // The plain text offered, in whatever text encoding the owner offers it.
    virtual std::optional<QString> text() const = 0;
    // Puts the payload on the clipboard in one step, replacing what it held; whether the
    // clipboard holds it afterwards. A refused write leaves the old content in place.
    virtual bool write(const ClipboardEntry::Payload& payload) = 0;
    // The localized name of the application whose window is active, when known.
    virtual std::optional<QString> activeApplicationName() = 0;

    // The size of one type's bytes when it is known without reading them. By default unknown.
    virtual std::optional<qsizetype> size(const QString& type) const {
        (void)type;
        return std::nullopt;
    }
    // Hands `work` a reader of the content on the clipboard now, then runs `done` on the main
    // thread. Another program's offer may be read on a worker, so that no owner, however slow or
    // large its offer, holds up the main thread; by default both run here at once, through
    // `types`, `size`, `data` and `text`.
    virtual void read(std::function<void(PasteboardReader&)> work, std::function<void()> done);

    // Every type offered now with its bytes, at most `byteLimit` of them in all. An item is kept
    // whole or not at all: one whose types pass the bound together is left out, and the contents
    // are then incomplete. By default one item read through `types`, `size` and `data`.
    virtual PasteboardContents contents(qsizetype byteLimit) const;
    // Puts the items' types on the clipboard in one step (one new owner, no separate clearing),
    // replacing what it held; whether the clipboard holds them afterwards. By default refused.
    virtual bool writeItems(const QList<PasteboardItem>& items);

    // Whether every change is announced through the change notice, so nobody needs to poll the
    // change count. By default not.
    virtual bool announcesChanges() const { return false; }
    // Runs `notice` after each change, from the event loop (never within a call to this
    // pasteboard); null stops it. Only when `announcesChanges`.
    virtual void setChangeNotice(std::function<void()> notice) { (void)notice; }
};

} // namespace quillmere
