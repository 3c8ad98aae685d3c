#pragma once

#include "NotchCore/Shelf/Pasteboard.h"

#include <QStringList>

#include <optional>

namespace quillmere {

// Reads what another X client offers on CLIPBOARD over a connection of its own, treating the
// owner as untrusted: at most `maxTypes` types, `byteLimit` bytes in all (a type that would pass
// it is left out, also halfway through an incremental transfer) and `seconds` for everything
// (types not delivered by then are left out; no connection to the display within it reads nothing
// and counts as incomplete). The text targets come back as one "text/plain" of
// UTF-8 bytes, so that writing the contents back offers every text target again.
class X11ClipboardReader {
public:
    static constexpr int maxTypes = 64;
    static constexpr double timeout = 1.0;

    static PasteboardContents read(qsizetype byteLimit, int typeLimit = maxTypes,
                                   double seconds = timeout);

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
