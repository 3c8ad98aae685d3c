/*
 * Builds fonts of one fixed family at a clamped pixel size, and checks the font database for that
 * family.
 */
#include "NotchUI/Design/Fonts.h"

#include <QFontDatabase>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace quillmere {

QString Fonts::family() {
    return QStringLiteral("Lato");
}

QFont Fonts::font(double pixelSize, QFont::Weight weight) {
    QFont font(family());
    font.setStyleHint(QFont::SansSerif, QFont::PreferAntialias);
    // Non-finite sizes become 1, and others are kept to 1...1024 before rounding: 13.6 gives 14.
    const double size = std::isfinite(pixelSize) ? std::clamp(pixelSize, 1.0, 1024.0) : 1.0;
    font.setPixelSize(static_cast<int>(std::lround(size)));
    font.setWeight(weight);
    return font;
}

bool Fonts::isInstalled() {
    return QFontDatabase::families().contains(family());
}

} // namespace quillmere
