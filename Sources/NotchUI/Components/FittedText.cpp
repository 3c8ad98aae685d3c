#include "NotchUI/Components/FittedText.h"

#include "NotchUI/Components/ElidedText.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace quillmere {

namespace {

int smallestSize(const QFont& font, double minimumScale) {
    const int base = std::max(font.pixelSize(), 1);
    const double scale = std::isfinite(minimumScale) ? std::clamp(minimumScale, 0.0, 1.0) : 1.0;
    return std::max(1, static_cast<int>(std::ceil(base * scale)));
}

} // namespace

QFont FittedText::smallest(const QFont& font, double minimumScale) {
    QFont out = font;
    out.setPixelSize(smallestSize(font, minimumScale));
    return out;
}

FittedText FittedText::fit(const QString& text, const QFont& font, double width,
                           double minimumScale, Qt::TextElideMode elide) {
    FittedText out{font, text};
    const double room = std::isfinite(width) ? std::max(width, 0.0) : 0.0;
    const int base = std::max(font.pixelSize(), 1);
    const int least = smallestSize(font, minimumScale);
    // A head too wide even at the smallest size: no size saves the line, and only that head can
    // show.
    const QFontMetricsF leastMetrics(smallest(font, minimumScale));
    const QString head = ElidedText::shownHead(
        text, [&](const QString& part) { return !ElidedText::fits(part, leastMetrics, room); });
    if (head.size() < text.size()) {
        out.font.setPixelSize(least);
        // Cut at the end, the head shows what the line would; cut elsewhere, the line's end shows.
        out.text = elide == Qt::ElideRight
                       ? ElidedText::elide(head, leastMetrics, room)
                       : ElidedText::elideByCharacter(text, leastMetrics, room, elide);
        return out;
    }
    const QFontMetricsF full(font);
    if (ElidedText::fits(text, full, room)) {
        return out;
    }
    const double advance = full.horizontalAdvance(text);
    // Advances grow about linearly with the size: start from the proportional guess and step
    // down while it is still too wide.
    int size = std::clamp(static_cast<int>(std::floor(base * room / advance)), least, base);
    out.font.setPixelSize(size);
    while (size > least && !ElidedText::fits(text, QFontMetricsF(out.font), room)) {
        out.font.setPixelSize(--size);
    }
    const QFontMetricsF metrics(out.font);
    if (!ElidedText::fits(text, metrics, room)) {
        out.text = elide == Qt::ElideRight
                       ? ElidedText::elide(text, metrics, room)
                       : ElidedText::elideByCharacter(text, metrics, room, elide);
    }
    return out;
}

} // namespace quillmere
