/*
 * Defines each font token as a base point size and weight passed through scaled, so every token
 * follows the appearance's font size.
 */
#include "NotchUI/Design/Typo.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchUI/Design/Fonts.h"

namespace quillmere {

// Reads the scale on every call, so a font taken before a scale change keeps its old size; fetch
// the token again when painting.
QFont Typo::scaled(double base, QFont::Weight weight) {
    return Fonts::font(Appearance::shared().fontSize(base), weight);
}

QFont Typo::caption() {
    return scaled(11, QFont::Normal);
}
QFont Typo::captionStrong() {
    return scaled(11, QFont::DemiBold);
}
QFont Typo::body() {
    return scaled(13, QFont::Normal);
}
QFont Typo::bodyStrong() {
    return scaled(13, QFont::DemiBold);
}
QFont Typo::title() {
    return scaled(16, QFont::DemiBold);
}
QFont Typo::overline() {
    return scaled(10, QFont::Bold);
}
QFont Typo::tiny() {
    return scaled(9.5, QFont::DemiBold);
}
QFont Typo::mono() {
    return scaled(11, QFont::Medium);
}
QFont Typo::display() {
    return scaled(40, QFont::Light);
}
QFont Typo::numeric(double size, QFont::Weight weight) {
    return scaled(size, weight);
}
QFont Typo::icon(double size, QFont::Weight weight) {
    return scaled(size, weight);
}

} // namespace quillmere
