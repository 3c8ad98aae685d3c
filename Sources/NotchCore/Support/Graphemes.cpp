#include "NotchCore/Support/Graphemes.h"

#include "NotchCore/Support/GraphemeBreaks.h"

#include <algorithm>

namespace quillmere {

namespace {

struct GraphemeScan {
    qsizetype counted = 0; // characters found, at most the limit
    qsizetype end = 0;     // where the last of them ends
};

// Finds the first `limit` characters of `text` (all when `limit` is negative) from a head of the
// text rather than the whole of it: the boundary finder's cost grows with what it is given, and a
// history entry may hold megabytes of which only the start is ever shown or counted. Whether a
// boundary falls before a character depends only on the text up to and including that character,
// so every boundary inside the head is a boundary of the whole text; only the head's own end is
// not known to be one (a cluster may go on past it). When the head holds too few characters it
// grows twice over, so a very long cluster costs no more than reading it.
GraphemeScan scanGraphemes(const QString& text, qsizetype limit) {
    const qsizetype size = text.size();
    // Most characters are one or two code units; the margin covers a few combining marks.
    qsizetype head = limit < 0 || limit >= size ? size : std::min(size, limit * 2 + 16);
    for (;;) {
        // Never cut a surrogate pair apart: its high half alone would count as a character.
        if (head > 0 && head < size && text.at(head - 1).isHighSurrogate() &&
            text.at(head).isLowSurrogate()) {
            ++head;
        }
        GraphemeBreaks breaks(QStringView(text).first(head));
        GraphemeScan scan;
        qsizetype next = 0;
        while ((next = breaks.toNext()) != -1) {
            if (next == head && head < size) {
                break;
            }
            ++scan.counted;
            scan.end = next;
            if (scan.counted == limit) {
                return scan;
            }
        }
        if (head == size) {
            return scan;
        }
        head = std::min(size, head * 2);
    }
}

} // namespace

qsizetype Graphemes::count(const QString& text, qsizetype limit) {
    if (text.isEmpty() || limit == 0) {
        return 0;
    }
    return scanGraphemes(text, limit).counted;
}

QString Graphemes::prefix(const QString& text, qsizetype count) {
    if (count <= 0) {
        return {};
    }
    const GraphemeScan scan = scanGraphemes(text, count);
    return scan.counted < count ? text : text.left(scan.end);
}

} // namespace quillmere
