#include "NotchUI/Components/FittedText.h"

#include "NotchUI/Components/ElidedText.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace quillmere {

FittedText FittedText::fit(const QString& text, const QFont& font, double width,
                           double minimumScale, Qt::TextElideMode elide) {
    FittedText out{font, text};
    const double room = std::isfinite(width) ? std::max(width, 0.0) : 0.0;
    const QFontMetricsF full(font);
    if (ElidedText::fits(text, full, room)) {
        return out;
    }
    const double advance = full.horizontalAdvance(text);
    const int base = std::max(font.pixelSize(), 1);
    const double scale = std::isfinite(minimumScale) ? std::clamp(minimumScale, 0.0, 1.0) : 1.0;
    const int smallest = std::max(1, static_cast<int>(std::ceil(base * scale)));
    // Advances grow about linearly with the size: start from the proportional guess and step
    // down while it is still too wide.
    int size = std::clamp(static_cast<int>(std::floor(base * room / advance)), smallest, base);
    out.font.setPixelSize(size);
    while (size > smallest && !ElidedText::fits(text, QFontMetricsF(out.font), room)) {
        out.font.setPixelSize(--size);
    }
    const QFontMetricsF metrics(out.font);
    if (!ElidedText::fits(text, metrics, room)) {
        out.text = elide == Qt::ElideRight ? ElidedText::elide(text, metrics, room)
                                           : metrics.elidedText(text, elide, room);
    }
    return out;
}

} // namespace quillmere
