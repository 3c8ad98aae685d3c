#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <plist/plist.h>

namespace quillmere {

// Checks a property list from another program before the parser sees it: the parser recurses
// once per nesting level and would overflow the stack on a deeply nested list, so size, nesting
// and (for the binary form) the number of objects are bounded first. The XML form is refused
// with anything that could hide nesting from that count: processing instructions (but the
// declaration), CDATA, an internal DTD subset or other declarations, and entities beyond the
// predefined ones. The binary form's dictionary keys must be strings without a NUL character:
// the parser accepts such a key but aborts when asked for it. A list that passes may still be
// malformed; the parser then rejects it. The parsed tree is checked again, without recursion and
// without asking the parser for keys, before anything walks it.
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
    // Depth and node count of a parsed tree, walked without recursion; a null tree passes.
    static bool treeAcceptable(plist_t root);

private:
    // Only &amp; &lt; &gt; &quot; &apos; and character references.
    static bool entitiesAcceptable(QByteArrayView text);
};

} // namespace quillmere
