/*
 * Decides whether a property list is bounded enough to hand to libplist. acceptable chooses the
 * binary check by the "bplist" prefix and the XML check otherwise. The binary check walks the
 * object graph from the trailer's top object, and the XML check vets entities and then counts
 * array and dict nesting in the raw text. treeAcceptable repeats the depth and count bounds on a
 * parsed tree, and every walk keeps its own stack instead of recursing.
 */
#include "NotchCore/Notifications/PropertyListGuard.h"

#include <QChar>

#include <cctype>
#include <cstdlib>
#include <vector>

namespace quillmere {

namespace {

// Reads `size` bytes as one unsigned integer, most significant byte first; callers pass at most 8,
// so it fits. For example, bytes 0x01 0x02 give 258.
quint64 bigEndian(const unsigned char* bytes, int size) {
    quint64 value = 0;
    for (int i = 0; i < size; ++i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

bool validWidth(int width) {
    return width == 1 || width == 2 || width == 4 || width == 8;
}

// Whether the object at `at` is a key the parser can hand out: an ASCII or UTF-16 string without
// a NUL character. The parser takes any string as a key, but asking it for a key whose text holds
// a NUL aborts the process (its length no longer agrees with the C string's).
bool keyAcceptable(const unsigned char* bytes, quint64 at, quint64 end) {
    // High nibble 5 marks an ASCII string and 6 a UTF-16 string; the low nibble is the length, or
    // 0xF when the length follows as an integer object. The caller guarantees at < end.
    const unsigned char marker = bytes[at];
    const int kind = marker >> 4;
    if (kind != 0x5 && kind != 0x6) {
        return false;
    }
    quint64 length = marker & 0x0F;
    quint64 textAt = at + 1;
    if (length == 0x0F) {
        if (textAt >= end) {
            return false;
        }
        const unsigned char intMarker = bytes[textAt];
        const int width = 1 << (intMarker & 0x0F);
        // A width above 8 would not fit bigEndian's result, and the integer's bytes must end
        // before `end`.
        if ((intMarker >> 4) != 0x1 || width > 8 || textAt + 1 + width > end) {
            return false;
        }
        length = bigEndian(bytes + textAt + 1, width);
        textAt += 1 + width;
    }
    const quint64 unit = kind == 0x6 ? 2 : 1;
    // Dividing instead of multiplying keeps a huge length from overflowing; the text must fit
    // before `end` in whole units.
    if (length > (end - textAt) / unit) {
        return false;
    }
    for (quint64 i = 0; i < length; ++i) {
        // Each unit is read whole, so a UTF-16 unit counts as NUL only when both of its bytes are
        // zero.
        if (bigEndian(bytes + textAt + i * unit, static_cast<int>(unit)) == 0) {
            return false;
        }
    }
    return true;
}

} // namespace

bool PropertyListGuard::acceptable(const QByteArray& data) {
    if (data.isEmpty() || data.size() > maxBytes) {
        return false;
    }
    if (data.startsWith("bplist")) {
        return binaryAcceptable(data);
    }
    return xmlAcceptable(data);
}

bool PropertyListGuard::binaryAcceptable(const QByteArray& data) {
    constexpr qsizetype header = 8;
    constexpr qsizetype trailer = 32;
    if (data.size() < header + trailer + 1 || data.size() > maxBytes) {
        return false;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    const quint64 size = static_cast<quint64>(data.size());
    const unsigned char* tail = bytes + size - trailer;
    // From its byte 6, the 32-byte trailer holds the offset width and the reference width, then
    // the object count, the top object's index and the offset table's position, each as 8 bytes
    // big-endian.
    const int offsetWidth = tail[6];
    const int refWidth = tail[7];
    const quint64 objects = bigEndian(tail + 8, 8);
    const quint64 top = bigEndian(tail + 16, 8);
    const quint64 tableAt = bigEndian(tail + 24, 8);
    // The last test requires `objects` entries of offsetWidth bytes to fit between the table's
    // start and the trailer; for example, 100 bytes and width 2 allow up to 50 objects.
    if (!validWidth(offsetWidth) || !validWidth(refWidth) || objects == 0 || objects > maxObjects ||
        top >= objects || tableAt < header || tableAt > size - trailer ||
        (size - trailer - tableAt) / offsetWidth < objects) {
        return false;
    }
    const quint64 objectsEnd = tableAt;
    auto offsetOf = [&](quint64 index) {
        return bigEndian(bytes + tableAt + index * offsetWidth, offsetWidth);
    };

    struct Pending {
        quint64 index;
        int depth;
    };
    // Each stack entry carries its nesting depth, starting at 1 for the top object.
    std::vector<Pending> stack{{top, 1}};
    quint64 visits = 0;
    while (!stack.empty()) {
        const Pending item = stack.back();
        stack.pop_back();
        // Visits and depth are counted when an entry is popped, so a child past maxDepth fails
        // only when it is reached. Shared or cyclic references count on every visit and therefore
        // stop at maxVisits.
        if (++visits > maxVisits || item.depth > maxDepth) {
            return false;
        }
        const quint64 at = offsetOf(item.index);
        if (at < header || at >= objectsEnd) {
            return false;
        }
        const unsigned char marker = bytes[at];
        const int kind = marker >> 4;
        if (kind != 0xA && kind != 0xC && kind != 0xD) {
            continue; // scalars, strings and data hold no references
        }
        quint64 count = marker & 0x0F;
        quint64 refsAt = at + 1;
        if (count == 0x0F) {
            // The count follows as an integer object: marker 0x1n and 2^n bytes.
            if (refsAt >= objectsEnd) {
                return false;
            }
            const unsigned char intMarker = bytes[refsAt];
            const int width = 1 << (intMarker & 0x0F);
            if ((intMarker >> 4) != 0x1 || width > 8 || refsAt + 1 + width > objectsEnd) {
                return false;
            }
            count = bigEndian(bytes + refsAt + 1, width);
            refsAt += 1 + width;
        }
        const quint64 refs = kind == 0xD ? count * 2 : count;
        // count is capped first, so doubling it cannot overflow, and all references must fit
        // before the offset table.
        if (count > maxObjects || refs > (objectsEnd - refsAt) / refWidth) {
            return false;
        }
        for (quint64 i = 0; i < refs; ++i) {
            const quint64 child = bigEndian(bytes + refsAt + i * refWidth, refWidth);
            if (child >= objects) {
                return false;
            }
            // A dictionary's first `count` references are its keys.
            if (kind == 0xD && i < count) {
                // Keys are vetted here, where it is known that the object is a key; once popped,
                // they are plain strings and are skipped.
                const quint64 keyAt = offsetOf(child);
                if (keyAt < header || keyAt >= objectsEnd ||
                    !keyAcceptable(bytes, keyAt, objectsEnd)) {
                    return false;
                }
            }
            stack.push_back({child, item.depth + 1});
            // The stack is bounded too, since a wide array could queue far more entries than the
            // visit count has reached.
            if (stack.size() > maxVisits) {
                return false;
            }
        }
    }
    return true;
}

bool PropertyListGuard::xmlAcceptable(const QByteArray& data) {
    if (data.size() > maxBytes) {
        return false;
    }
    const QByteArrayView text(data);
    if (!entitiesAcceptable(text)) {
        return false;
    }
    // Only blanks and a byte-order mark may stand before the XML declaration.
    qsizetype declarationAt = text.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (declarationAt < text.size() && QChar::isSpace(uchar(text[declarationAt]))) {
        ++declarationAt;
    }
    int depth = 0;
    for (qsizetype i = text.indexOf('<'); i >= 0; i = text.indexOf('<', i + 1)) {
        const QByteArrayView rest = text.sliced(i + 1);
        if (rest.startsWith("!--")) {
            // Searching from i+4 means "<!-->" does not close itself, and a comment with no end
            // refuses the list.
            const qsizetype end = text.indexOf("-->", i + 4);
            if (end < 0) {
                return false;
            }
            i = end + 2;
            continue;
        }
        // Processing instructions, CDATA, internal DTD subsets and declarations could hide
        // markup from this count that the parser then reads (or read text as markup).
        if (rest.startsWith('?')) {
            const qsizetype end = text.indexOf("?>", i + 2);
            // The only processing instruction allowed is the XML declaration, at the position
            // found above, closed and holding no '<'.
            if (i != declarationAt || !rest.startsWith("?xml") || end < 0 ||
                text.sliced(i + 1, end - i - 1).contains('<')) {
                return false;
            }
            i = end + 1;
            continue;
        }
        // The tag runs to the next '>'; with none, or with a '<' inside it, the text is refused.
        const qsizetype end = text.indexOf('>', i);
        if (end < 0) {
            return false;
        }
        const QByteArrayView tag = text.sliced(i + 1, end - i - 1);
        if (tag.contains('<')) {
            return false;
        }
        if (tag.startsWith('!')) {
            // Only a DOCTYPE without an internal subset passes; CDATA sections and other
            // declarations also begin with '!' and are refused here.
            if (!tag.startsWith("!DOCTYPE") || tag.contains('[')) {
                return false;
            }
            i = end;
            continue;
        }
        const bool closing = tag.startsWith('/');
        const QByteArrayView name = closing ? tag.sliced(1) : tag;
        i = end;
        if (!name.startsWith("array") && !name.startsWith("dict")) {
            continue;
        }
        if (tag.endsWith('/')) {
            continue; // <array/>
        }
        // A closing tag with no open one refuses the list, and so does an opening tag past
        // maxDepth: maxDepth+1 nested <dict> tags fail at the last one.
        if (closing) {
            if (--depth < 0) {
                return false;
            }
        } else if (++depth > maxDepth) {
            return false;
        }
    }
    return true;
}

bool PropertyListGuard::entitiesAcceptable(QByteArrayView text) {
    static constexpr const char* predefined[] = {"amp;", "lt;", "gt;", "quot;", "apos;"};
    // Every '&' must begin one of the five predefined entities or a character reference; the
    // search resumes at the next byte.
    for (qsizetype i = text.indexOf('&'); i >= 0; i = text.indexOf('&', i + 1)) {
        const QByteArrayView rest = text.sliced(i + 1);
        bool known = false;
        for (const char* name : predefined) {
            known = known || rest.startsWith(name);
        }
        if (!known && rest.startsWith('#')) {
            // Only a lowercase 'x' marks hexadecimal; "&#X41;" finds no digit at rest[1] and is
            // refused.
            const bool hex = rest.size() > 1 && rest[1] == 'x';
            qsizetype at = hex ? 2 : 1;
            const qsizetype digitsAt = at;
            // The run stops at rest[12], which allows at most 11 decimal or 10 hex digits before
            // the ';'. For example, "&#x1F600;" stops at index 7, which holds ';'.
            while (at < rest.size() && at < 12 &&
                   (std::isdigit(uchar(rest[at])) || (hex && std::isxdigit(uchar(rest[at]))))) {
                ++at;
            }
            known = at > digitsAt && at < rest.size() && rest[at] == ';';
        }
        if (!known) {
            return false;
        }
    }
    return true;
}

bool PropertyListGuard::treeAcceptable(plist_t root) {
    struct Pending {
        plist_t node;
        int depth;
    };
    std::vector<Pending> stack{{root, 1}};
    quint64 visits = 0;
    while (!stack.empty()) {
        const Pending item = stack.back();
        stack.pop_back();
        if (!item.node) {
            continue;
        }
        if (++visits > maxVisits || item.depth > maxDepth) {
            return false;
        }
        switch (plist_get_node_type(item.node)) {
        case PLIST_ARRAY: {
            const uint32_t count = plist_array_get_size(item.node);
            for (uint32_t i = 0; i < count; ++i) {
                stack.push_back({plist_array_get_item(item.node, i), item.depth + 1});
            }
            break;
        }
        case PLIST_DICT: {
            // Only the values: the parser aborts when asked for a key it cannot give as a C
            // string, and the walk needs none.
            plist_dict_iter iterator = nullptr;
            plist_dict_new_iter(item.node, &iterator);
            for (;;) {
                plist_t value = nullptr;
                // A null key pointer asks only for the value, and a null value marks the end of
                // the dictionary.
                plist_dict_next_item(item.node, iterator, nullptr, &value);
                if (!value) {
                    break;
                }
                stack.push_back({value, item.depth + 1});
            }
            std::free(iterator);
            break;
        }
        default:
            break;
        }
        // Checked after each node's children are queued, so a single huge array is refused before
        // more entries are popped.
        if (stack.size() > maxVisits) {
            return false;
        }
    }
    return true;
}

} // namespace quillmere
