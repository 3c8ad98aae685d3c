#pragma once

#include "NotchCore/Media/ProcessInfo.h"
#include "NotchCore/Shelf/Pasteboard.h"
#include "NotchCore/Support/SerialQueue.h"

#include <QObject>

#include <atomic>
#include <memory>
#include <optional>
#include <utility>

namespace quillmere {

// The desktop's CLIPBOARD through QClipboard. The change count rises on every change Qt reports
// for it (on X11, the XFixes notice of a new selection owner, and our own writes), so an idle
// look never asks the X server anything; with XFixes on the server every change is announced. The
// active application is the process behind the active window (_NET_ACTIVE_WINDOW, _NET_WM_PID).
// Every write is one owner change, so it raises the count by exactly one. Main thread only.
class QtPasteboard final : public QObject, public Pasteboard {
    Q_OBJECT

public:
    // Another program's type is read up to this size (above every bound the history keeps) and
    // for at most this long; a larger one counts as not offered.
    static constexpr qsizetype readLimit = 64 * 1024 * 1024;
    static constexpr double dataSeconds = 5.0;

    explicit QtPasteboard(QObject* parent = nullptr);
    // A read of another program's offer under way gives up at once.
    ~QtPasteboard() override;

    qint64 changeCount() const override { return changes_; }
    // Another X client's offer is read over a connection of our own (X11ClipboardReader):
    // asking Qt's clipboard anything about it loads every image-format plugin first.
    QStringList types() const override;
    std::optional<QByteArray> data(const QString& type) const override;
    std::optional<QString> text() const override;
    bool write(const ClipboardEntry::Payload& payload) override;
    std::optional<QString> activeApplicationName() override;
    // Another program's offer is read on a worker thread of our own (one read after another),
    // through `X11ClipboardReader` with `dataSeconds` for all of it; our own content here at
    // once.
    void read(std::function<void(PasteboardReader&)> work, std::function<void()> done) override;
    // Another program's clipboard through `X11ClipboardReader`, within its type, byte and time
    // bounds; our own straight from Qt, which must not wait on the X server for itself.
    PasteboardContents contents(qsizetype byteLimit) const override;
    // All items' types as one offer; "text/plain" is UTF-8 and offered as every text target.
    bool writeItems(const QList<PasteboardItem>& items) override;
    // On an X server with XFixes, whose selection-owner events Qt's clipboard follows.
    bool announcesChanges() const override;
    void setChangeNotice(std::function<void()> notice) override;

private:
    qint64 changes_ = 0;
    std::function<void()> notice_;
    // Another program's types as last read, with the change count they belong to.
    mutable std::optional<std::pair<qint64, QStringList>> typesSeen_;
    ProcessInfo processes_;
    std::shared_ptr<std::atomic_bool> stopping_ = std::make_shared<std::atomic_bool>(false);
    // Made for the first read of another program's offer; last, so that it is joined first.
    std::unique_ptr<SerialQueue> reads_;
};

} // namespace quillmere
