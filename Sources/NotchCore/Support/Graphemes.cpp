#include "NotchCore/Support/Graphemes.h"

#include <QTextBoundaryFinder>

namespace quillmere {

qsizetype Graphemes::count(const QString& text, qsizetype limit) {
    if (text.isEmpty() || limit == 0) {
        return 0;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype counted = 0;
    while (finder.toNextBoundary() != -1) {
        ++counted;
        if (limit > 0 && counted >= limit) {
            break;
        }
    }
    return counted;
}

QString Graphemes::prefix(const QString& text, qsizetype count) {
    if (count <= 0) {
        return {};
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype taken = 0;
    qsizetype end = 0;
    while (taken < count) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1) {
            return text;
        }
        end = next;
        ++taken;
    }
    return text.left(end);
}

} // namespace quillmere
