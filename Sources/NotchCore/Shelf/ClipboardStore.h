#pragma once

#include "NotchCore/Shelf/ClipboardEntry.h"
#include "NotchCore/Support/Scheduler.h"

#include <QList>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace quillmere {

class Clock;
class Pasteboard;
class PasteboardReader;

// The clipboard history: follows the pasteboard's change notices (or, where it gives none, polls
// its change count), turns each new content into an entry, keeps the history newest first within
// its limits and budgets, and can put an entry back. Concealed, transient and generated contents
// are never recorded, and neither are its own copy-backs nor writes reported through
// `ignoreOwnWrite`. A content is read through the pasteboard's `read`, away from the main thread
// where the pasteboard allows, one read at a time; a type over its size limit is refused from its
// announced size without being read, and a refusal is final for that change. Lives only in
// memory. Main thread.
class ClipboardStore {
public:
    static constexpr int limit = 30;
    static constexpr qsizetype maxTextBytes = 4 * 1024 * 1024;
    // An image larger than this is not recorded at all.
    static constexpr qsizetype maxImageBytes = 32 * 1024 * 1024;
    static constexpr qsizetype textBudget = 8 * 1024 * 1024;
    static constexpr qsizetype imageBudget = 64 * 1024 * 1024;
    static constexpr qsizetype packThreshold = 512 * 1024;
    // Pixels an image may have to be decoded at all (re-encoding TIFF or other formats as PNG).
    static constexpr qint64 maxDecodePixels = 32 * 1024 * 1024;
    static constexpr int readRetries = 3;
    static constexpr double pollInterval = 0.8;
    static constexpr double pollTolerance = 0.4;

    static const QStringList& imageTypes();
    static const QStringList& concealedTypes();

    ClipboardStore(Pasteboard& pasteboard, Scheduler& scheduler, Clock& clock);
    ~ClipboardStore();
    ClipboardStore(const ClipboardStore&) = delete;
    ClipboardStore& operator=(const ClipboardStore&) = delete;

    // What one read of the clipboard's content found.
    struct Reading {
        enum class Kind { payload, nothing, tooLarge, concealed };
        Kind kind = Kind::nothing;
        std::optional<ClipboardEntry::Payload> payload;
    };

    // Called with the whole history after every change.
    std::function<void(const QList<ClipboardEntry>&)> onChange;
    // Called whenever `isTooLarge` changes.
    std::function<void(bool)> onTooLarge;

    const QList<ClipboardEntry>& items() const { return entries_; }
    // Whether the latest copy read was refused as larger than the history keeps.
    bool isTooLarge() const { return tooLarge_; }
    // Whether a read of the clipboard is under way.
    bool isReading() const { return reading_.has_value(); }
    bool isRunning() const { return running_; }
    // Whether the change count is polled (the pasteboard announces no changes).
    bool isPolling() const { return timer_.isActive(); }

    // Records what is on the pasteboard now, then every change; nothing when already running.
    void start();
    // Stops recording; the history stays, the notice of a copy too large goes.
    void stop();
    // Empties the history; the notice of a copy too large goes too.
    void clear();
    void remove(const QSet<QUuid>& ids);
    // Replaces the pasteboard's content with the entry; whether it was taken. The write itself is
    // not recorded, and a refused write leaves the pasteboard as it was.
    bool copyBack(const ClipboardEntry& entry);
    // The content now on the pasteboard is ours (the dictation inserter's write or restore):
    // never record it.
    void ignoreOwnWrite();
    // One look at the pasteboard.
    void poll();

    // Pure rules.
    // The content as the history takes it, read within its size limits: a file, an image or a
    // text, first match wins. Any thread.
    static Reading read(PasteboardReader& reader);
    static bool isConcealed(const QStringList& types);
    static bool storable(const ClipboardEntry::Payload& payload);
    static QList<ClipboardEntry> insert(const ClipboardEntry& entry,
                                        const QList<ClipboardEntry>& history, int limit,
                                        qsizetype budget, qsizetype textBudget);
    static QList<ClipboardEntry> trimImages(const QList<ClipboardEntry>& history, qsizetype budget);
    static QList<ClipboardEntry> trimTexts(const QList<ClipboardEntry>& history, qsizetype budget);
    // "image/png", "image/jpeg" or "image/tiff" by the leading bytes; nothing for anything else.
    static std::optional<QString> imageType(const QByteArray& data);
    static bool shouldPack(const QByteArray& data);
    // Large TIFF data as PNG when that is smaller; anything else unchanged.
    static QByteArray packed(const QByteArray& data);
    // Image bytes of any readable raster format as PNG, decoded within the pixel bound; empty
    // when they do not decode.
    static QByteArray asPNG(const QByteArray& data, const QByteArray& format = {});
    static QString label(const ClipboardEntry::Payload& payload);

private:
    // The read under way: which one, and the change count it reads.
    struct InFlight {
        quint64 ticket = 0;
        qint64 changeCount = 0;
    };
    void startRead();
    void finish(quint64 ticket, const Reading& reading);
    void record(const ClipboardEntry::Payload& payload);
    void setTooLarge(bool tooLarge);
    void publish();

    Pasteboard& pasteboard_;
    Scheduler& scheduler_;
    Clock& clock_;
    QList<ClipboardEntry> entries_;
    qint64 lastChangeCount_ = 0;
    int retriesLeft_ = 0;
    bool running_ = false;
    bool tooLarge_ = false;
    std::optional<InFlight> reading_;
    quint64 tickets_ = 0;
    // Within `copyBack`'s write: what changes then is ours.
    bool writing_ = false;
    // Following change notices: a content that could not be read yet is tried again on this.
    bool noticed_ = false;
    ScheduledTask retry_;
    ScheduledTask timer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quillmere
