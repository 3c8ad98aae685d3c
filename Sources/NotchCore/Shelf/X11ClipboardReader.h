#pragma once

#include "NotchCore/Shelf/Pasteboard.h"

#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

namespace quillmere {

// Reads what another X client offers on CLIPBOARD over a connection of its own, treating the
// owner as untrusted: at most `maxTypes` types, `byteLimit` bytes in all (the offer is one item,
// kept whole or not at all: a type that would pass the bound, also halfway through an incremental
// transfer, leaves the whole item out) and `seconds` for everything
// (types not delivered by then are left out; no connection to the display within it reads nothing
// and counts as incomplete). The text targets come back as one "text/plain" of
// UTF-8 bytes, so that writing the contents back offers every text target again. A type larger
// than its bound is refused from the size the owner announces (the property's length, the lower
// bound of an incremental transfer, and for text the LENGTH target where the owner answers it)
// before its bytes are read. Any thread.
class X11ClipboardReader {
public:
    static constexpr int maxTypes = 64;
    static constexpr double timeout = 1.0;

    static PasteboardContents read(qsizetype byteLimit, int typeLimit = maxTypes,
                                   double seconds = timeout);

    // A reader of the offer, with `seconds` for everything it is asked; it connects on first
    // use, on the thread that uses it. Once `stop` is set, whatever it is waiting for comes
    // back late at once.
    static std::unique_ptr<PasteboardReader>
    reader(double seconds, std::shared_ptr<const std::atomic_bool> stop = {});

    // The types offered, named as the history names them: the text targets as one
    // "text/plain", the others by their target names, at most `typeLimit`. Empty when nothing
    // owns CLIPBOARD; none when the owner did not answer within `seconds`.
    static std::optional<QStringList> types(int typeLimit = maxTypes, double seconds = timeout);
    // One type's bytes; "text/plain" is UTF-8 (from STRING when the owner offers no UTF-8).
    // None when it is not offered, not delivered within `seconds` or larger than `byteLimit`.
    static std::optional<QByteArray> data(const QString& type, qsizetype byteLimit,
                                          double seconds = timeout);
};

} // namespace quillmere
