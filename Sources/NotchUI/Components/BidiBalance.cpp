#include "NotchUI/Components/BidiBalance.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

namespace quillmere {

namespace {

constexpr char16_t popFormatting = 0x202C;
constexpr char16_t popIsolate = 0x2069;
constexpr char16_t ellipsisMark = 0x2026;

bool opensEmbedding(char16_t c) {
    return c == 0x202A || c == 0x202B || c == 0x202D || c == 0x202E;
}

bool opensIsolate(char16_t c) {
    return c >= 0x2066 && c <= 0x2068;
}

// The controls open after `text`, outermost first, as the bidirectional algorithm pairs them:
// a pop of formatting closes the last embedding unless an isolate opened after it, and a pop of
// an isolate closes the last isolate and everything opened inside it.
std::vector<char16_t> openControls(QStringView text) {
    std::vector<char16_t> open;
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (opensEmbedding(unit) || opensIsolate(unit)) {
            open.push_back(unit);
        } else if (unit == popFormatting) {
            if (!open.empty() && opensEmbedding(open.back())) {
                open.pop_back();
            }
        } else if (unit == popIsolate) {
            for (auto at = open.size(); at > 0; --at) {
                if (opensIsolate(open[at - 1])) {
                    open.resize(at - 1);
                    break;
                }
            }
        }
    }
    return open;
}

void closeControls(QString& text) {
    const std::vector<char16_t> open = openControls(text);
    for (auto at = open.size(); at > 0; --at) {
        text += QChar(opensIsolate(open[at - 1]) ? popIsolate : popFormatting);
    }
}

void chopFormatCharacters(QString& text) {
    while (!text.isEmpty() && text.back().category() == QChar::Other_Format) {
        text.chop(1);
    }
}

bool onlyControls(QStringView text) {
    for (const QChar c : text) {
        if (!BidiBalance::isControl(c)) {
            return false;
        }
    }
    return true;
}

bool isDirectionMark(QChar c) {
    return c.unicode() == 0x200E || c.unicode() == 0x200F;
}

constexpr char16_t zeroWidthJoiner = 0x200D;

// The length of Qt's cut at the "…" at `mark`: the "…" and the direction mark Qt may put after
// it, so that it reads with the text around it.
qsizetype cutLength(QStringView elided, qsizetype mark) {
    return mark + 1 < elided.size() && isDirectionMark(elided.at(mark + 1)) ? 2 : 1;
}

// Whether `elided` holds a joiner at `at`, which Qt puts beside its "…" where a letter on that
// side joins (Arabic): it belongs to the cut, not to the text.
bool joinerAt(QStringView elided, qsizetype at) {
    return at >= 0 && at < elided.size() && elided.at(at).unicode() == zeroWidthJoiner;
}

// Qt's cut as found in its text: the kept start `text[0, start)`, the cut `elided[mark, mark +
// length)` and the kept end `text[end, size)`.
struct Cut {
    qsizetype start = 0;
    qsizetype mark = 0;
    qsizetype length = 1;
    qsizetype end = 0;
    // How far the two sides' lengths are apart, for a cut in the middle.
    qsizetype unevenness = 0;
};

// The cut `elided[mark, mark + length)` between `before` and `after`, if Qt's elision at `mode`
// can have made them of `text`.
std::optional<Cut> cutBetween(const QString& text, QStringView before, QStringView after,
                              qsizetype mark, qsizetype length, Qt::TextElideMode mode) {
    Cut cut{0, mark, length, text.size(), 0};
    switch (mode) {
    case Qt::ElideLeft:
        if (!onlyControls(before) || after.isEmpty() || !text.endsWith(after)) {
            return std::nullopt;
        }
        cut.end = text.size() - after.size();
        break;
    case Qt::ElideMiddle:
        if (!text.startsWith(before) || after.isEmpty() || !text.endsWith(after)) {
            return std::nullopt;
        }
        cut.start = before.size();
        cut.end = text.size() - after.size();
        cut.unevenness = std::abs(before.size() - after.size());
        break;
    default:
        if (!text.startsWith(before) || !onlyControls(after)) {
            return std::nullopt;
        }
        cut.start = before.size();
        break;
    }
    if (cut.end < cut.start) {
        return std::nullopt;
    }
    return cut;
}

// The cut at the "…" at `mark` of `elided`, if Qt's elision at `mode` can have made `elided` of
// `text` by cutting there. Qt moves the controls of the part it cut away beside the "…": after it
// at the end, before it at the start. A joiner Qt put on either side of its "…" is part of the
// cut and is not shown (it would dangle by the "…"); one of the text's own stays text.
std::optional<Cut> cutAt(const QString& text, QStringView elided, qsizetype mark,
                         Qt::TextElideMode mode) {
    const qsizetype length = cutLength(elided, mark);
    const qsizetype joinedBefore = joinerAt(elided, mark - 1) ? 1 : 0;
    const qsizetype joinedAfter = joinerAt(elided, mark + length) ? 1 : 0;
    for (const qsizetype skipBefore : {qsizetype(0), joinedBefore}) {
        for (const qsizetype skipAfter : {qsizetype(0), joinedAfter}) {
            if (auto cut = cutBetween(text, elided.left(mark - skipBefore),
                                      elided.mid(mark + length + skipAfter), mark, length, mode)) {
                return cut;
            }
        }
    }
    return std::nullopt;
}

} // namespace

bool BidiBalance::isControl(QChar c) {
    const char16_t unit = c.unicode();
    return opensEmbedding(unit) || opensIsolate(unit) || unit == popFormatting ||
           unit == popIsolate;
}

QString BidiBalance::head(const QString& text, qsizetype end) {
    QString out = text.left(end);
    chopFormatCharacters(out);
    closeControls(out);
    return out;
}

QString BidiBalance::tail(const QString& text, qsizetype start) {
    start = std::clamp<qsizetype>(start, 0, text.size());
    QString rest = text.mid(start);
    chopFormatCharacters(rest);
    if (rest.isEmpty()) {
        return {};
    }
    QString out;
    for (const char16_t control : openControls(QStringView(text).left(start))) {
        out += QChar(control);
    }
    out += rest;
    closeControls(out);
    return out;
}

QString BidiBalance::rejoined(const QString& text, const QString& elided, Qt::TextElideMode mode) {
    const QStringView shown(elided);
    std::optional<Cut> best;
    // Qt cuts the end after the last "…", the start before the first one, and the middle keeping
    // as many characters on each side; the text's own ellipses around the cut stay text.
    for (qsizetype mark = shown.indexOf(QChar(ellipsisMark)); mark >= 0;
         mark = shown.indexOf(QChar(ellipsisMark), mark + 1)) {
        const std::optional<Cut> cut = cutAt(text, shown, mark, mode);
        if (!cut) {
            continue;
        }
        if (mode == Qt::ElideLeft) {
            best = cut;
            break;
        }
        if (!best || mode == Qt::ElideRight || cut->unevenness < best->unevenness) {
            best = cut;
        }
    }
    if (best) {
        return head(text, best->start) + elided.mid(best->mark, best->length) +
               tail(text, best->end);
    }
    // Not of Qt's shape: Qt's own text, balanced at the "…" where `mode` cuts.
    const qsizetype mark = mode == Qt::ElideLeft ? shown.indexOf(QChar(ellipsisMark))
                                                 : shown.lastIndexOf(QChar(ellipsisMark));
    if (mark < 0) {
        return head(elided, elided.size());
    }
    const qsizetype length = cutLength(shown, mark);
    return head(elided, mark) + elided.mid(mark, length) + tail(elided, mark + length);
}

} // namespace quillmere
