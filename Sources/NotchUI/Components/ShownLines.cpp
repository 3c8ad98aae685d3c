#include "NotchUI/Components/ShownLines.h"

#include "NotchUI/Components/ElidedText.h"

#include <QFontMetricsF>
#include <QTextLayout>

#include <algorithm>
#include <vector>

namespace quillmere {

namespace {

struct LineSpan {
    qsizetype start = 0;
    qsizetype length = 0;
};

// The first `count` lines of `text` wrapped at `width`.
std::vector<LineSpan> wrappedLines(const QString& text, const QFont& font, double width,
                                   int count) {
    std::vector<LineSpan> spans;
    QTextLayout layout(text, font);
    layout.beginLayout();
    while (int(spans.size()) < count) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        spans.push_back({line.textStart(), line.textLength()});
    }
    layout.endLayout();
    return spans;
}

// What follows the start of the last shown line, on one line.
QString restFrom(const QString& text, const LineSpan& last) {
    return text.mid(last.start).simplified();
}

} // namespace

ShownLines::Result ShownLines::of(const QString& text, const QFont& font, double width, int limit) {
    Result result;
    limit = std::max(1, limit);
    const QFontMetricsF metrics(font);
    // A head whose lines run on past the shown ones, with more after the last shown line's start
    // than that line holds, wraps and elides those lines as the whole text would.
    std::vector<LineSpan> spans;
    const QString head = ElidedText::shownHead(text, [&](const QString& part) {
        result.laidOut += part.size();
        spans = wrappedLines(part, font, width, limit + 1);
        return int(spans.size()) > limit &&
               !ElidedText::fits(restFrom(part, spans[size_t(limit - 1)]), metrics, width);
    });
    if (head.size() == text.size()) {
        // No head was long enough, or the text is short: it is laid out whole.
        result.laidOut += text.size();
        spans = wrappedLines(text, font, width, limit);
    }
    spans.resize(std::min(spans.size(), size_t(limit)));
    for (size_t i = 0; i < spans.size(); ++i) {
        const LineSpan& span = spans[i];
        const bool last = i + 1 == spans.size();
        if (last && span.start + span.length < text.size()) {
            result.lines << ElidedText::elide(restFrom(head, span), metrics, width).trimmed();
        } else {
            result.lines << head.mid(span.start, span.length).trimmed();
        }
    }
    return result;
}

ShownLines::Count ShownLines::count(const QString& text, const QFont& font, double width,
                                    int limit) {
    Count result;
    limit = std::max(1, limit);
    bool enough = false;
    // A longer head never makes fewer lines.
    ElidedText::shownHead(text, [&](const QString& part) {
        result.laidOut += part.size();
        result.lines = int(wrappedLines(part, font, width, limit).size());
        enough = result.lines >= limit;
        return enough;
    });
    if (!enough) {
        result.laidOut += text.size();
        result.lines = int(wrappedLines(text, font, width, limit).size());
    }
    result.lines = std::max(1, result.lines);
    return result;
}

} // namespace quillmere
