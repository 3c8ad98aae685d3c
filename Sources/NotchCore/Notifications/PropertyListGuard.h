#pragma once

#include <QByteArray>

namespace quillmere {

// Checks a property list from another program before the parser sees it: the parser recurses
// once per nesting level and would overflow the stack on a deeply nested list, so size, nesting
// and (for the binary form) the number of objects are bounded first. A list that passes may
// still be malformed; the parser then rejects it.
class PropertyListGuard {
public:
    static constexpr qsizetype maxBytes = 1024 * 1024;
    static constexpr int maxDepth = 32;
    static constexpr quint64 maxObjects = 1u << 16;
    // Object visits of the binary form's walk: shared objects are counted each time they are
    // reached, so a list of references to references cannot blow up the parse.
    static constexpr quint64 maxVisits = 1u << 18;

    static bool acceptable(const QByteArray& data);

    static bool binaryAcceptable(const QByteArray& data);
    static bool xmlAcceptable(const QByteArray& data);
};

} // namespace quillmere
