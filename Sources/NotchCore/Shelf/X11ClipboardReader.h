#pragma once

#include "NotchCore/Shelf/Pasteboard.h"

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
};

} // namespace quillmere
