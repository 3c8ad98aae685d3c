/*
 * Measures the width of text by building a QFont from the application font with the given pixel
 * size, weight, letter spacing and optional family, then asking QFontMetricsF.
 */
#include "NotchCore/Support/TextMetrics.h"

#include <QFontMetricsF>
#include <QGuiApplication>

#include <cmath>

namespace quillmere {

double TextMetrics::width(const QString& text, double size, QFont::Weight weight, double tracking,
                          const QString& family) {
    // The negated test also turns away a NaN size.
    if (!(size > 0) || !std::isfinite(size) || text.isEmpty()) {
        return 0;
    }
    QFont font = QGuiApplication::font();
    if (!family.isEmpty()) {
        font.setFamily(family);
    }
    // Kept within 1 to 4096 pixels: 0.4 rounds to 0 and becomes 1; 10000 becomes 4096.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(std::min(size, 4096.0)))));
    font.setWeight(weight);
    // Tracking that is not finite counts as none.
    font.setLetterSpacing(QFont::AbsoluteSpacing, std::isfinite(tracking) ? tracking : 0);
    return QFontMetricsF(font).horizontalAdvance(text);
}

} // namespace quillmere
