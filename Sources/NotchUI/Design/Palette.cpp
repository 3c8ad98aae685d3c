/*
 * Computes colour tokens on each call from the shared appearance. Neutrals are white or black at
 * an opacity chosen by darkness, status inks resolve per look, and the accent is adjusted against
 * the surface using a contrast ratio. `OnDark` colours are cached in function statics, except its
 * accent, which reads the tint each time.
 */
#include "NotchUI/Design/Palette.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchUI/Design/ColorMix.h"

namespace quillmere {

namespace {

bool dark() {
    return Appearance::shared().isDark();
}

// White at `onDark` on the dark panel, black at `onLight` on the light one.
QColor neutral(double onDark, double onLight) {
    return dark() ? Palette::white(onDark) : Palette::black(onLight);
}

QColor resolved(const NotchInk& ink) {
    return Palette::color(ink.resolved(dark()));
}

} // namespace

QColor Palette::white(double opacity) {
    return QColor::fromRgbF(1, 1, 1, opacity);
}

QColor Palette::black(double opacity) {
    return QColor::fromRgbF(0, 0, 0, opacity);
}

QColor Palette::color(const NotchColor& color, double opacity) {
    return QColor::fromRgbF(color.red, color.green, color.blue, opacity);
}

QColor Palette::textPrimary() {
    return neutral(1, 1);
}
QColor Palette::textSecondary() {
    return neutral(0.56, 0.62);
}
QColor Palette::textTertiary() {
    return neutral(0.32, 0.40);
}
QColor Palette::surface() {
    return neutral(0.07, 0.06);
}
QColor Palette::surfaceStrong() {
    return neutral(0.13, 0.11);
}
QColor Palette::stroke() {
    return neutral(0.10, 0.14);
}
QColor Palette::track() {
    return neutral(0.18, 0.16);
}

QColor Palette::panel() {
    const NotchColor base = dark() ? NotchColor::panelDark : NotchColor::panelLight;
    // Glass shows the panel colour at 0.62 alpha; every other theme is opaque.
    return color(base, panelIsBlurred() ? 0.62 : 1);
}

QColor Palette::panelFill(bool blurBehind) {
    QColor fill = panel();
    // This only ever raises the alpha: with a blur behind, or for opaque themes, `panel` is
    // returned unchanged.
    if (!blurBehind && fill.alphaF() < unblurredGlassOpacity) {
        fill.setAlphaF(unblurredGlassOpacity);
    }
    return fill;
}

bool Palette::panelIsBlurred() {
    return Appearance::shared().theme() == NotchTheme::glass;
}

QColor Palette::closedPanel() {
    return black(1);
}

QColor Palette::accent() {
    return color(Appearance::shared().accentColor());
}

QColor Palette::onAccentText() {
    return textOn(accent());
}

QColor Palette::accentOnSurface() {
    // The panel is taken as opaque, and `surfaceStrong` is composited over it by its alpha, so
    // contrast is measured against the colour actually seen.
    QColor under = panel();
    under.setAlphaF(1);
    const QColor strong = surfaceStrong();
    const double a = strong.alphaF();
    const QColor fill = QColor::fromRgbF(strong.redF() * a + under.redF() * (1 - a),
                                         strong.greenF() * a + under.greenF() * (1 - a),
                                         strong.blueF() * a + under.blueF() * (1 - a));
    const QColor tint = accent();
    const QColor away = dark() ? white(1) : black(1);
    // The smallest step towards white or black that reads; most tints need none or one.
    for (int step = 0; step <= 20; ++step) {
        // Step k mixes 5k percent of white or black into the tint, so step 20 is the pure colour,
        // which is also returned when no step reaches the threshold.
        const QColor ink = mixColors(tint, away, step * 0.05);
        if (contrast(ink, fill) >= legibleContrast) {
            return ink;
        }
    }
    return away;
}

QColor Palette::textOn(const QColor& fill) {
    const QColor light = white(1);
    // White is preferred; black is taken whenever white falls short, even if black's contrast is
    // below the threshold as well.
    return contrast(light, fill) >= legibleContrast ? light : black(1);
}

double Palette::contrast(const QColor& one, const QColor& other) {
    const auto plain = [](const QColor& color) {
        // Each colour is converted to RGB first so that colours of other specs compare; alpha is
        // dropped, since the ratio is defined for opaque colours.
        const QColor rgb = color.toRgb();
        return NotchColor{rgb.redF(), rgb.greenF(), rgb.blueF()};
    };
    return plain(one).contrast(plain(other));
}

QColor Palette::success() {
    return resolved(NotchInk::success);
}
QColor Palette::warning() {
    return resolved(NotchInk::warning);
}
QColor Palette::danger() {
    return resolved(NotchInk::danger);
}
QColor Palette::info() {
    return resolved(NotchInk::info);
}

QColor Palette::tone(NotificationStatus::Tone tone) {
    switch (tone) {
    case NotificationStatus::Tone::good:
        return success();
    case NotificationStatus::Tone::warning:
        return warning();
    case NotificationStatus::Tone::bad:
        return danger();
    case NotificationStatus::Tone::quiet:
        break;
    }
    // The quiet tone, and any value outside the enum, falls through to secondary text.
    return textSecondary();
}

Palette::ColorScheme Palette::colorScheme() {
    return dark() ? ColorScheme::dark : ColorScheme::light;
}

QColor Palette::OnDark::primary() {
    // Built once on the first call; plain white never depends on the theme.
    static const QColor value = white(1);
    return value;
}
QColor Palette::OnDark::secondary() {
    static const QColor value = white(0.56);
    return value;
}
QColor Palette::OnDark::track() {
    static const QColor value = white(0.18);
    return value;
}
QColor Palette::OnDark::success() {
    // Uses the ink's dark variant directly, without `resolved`, so the current look does not
    // matter.
    static const QColor value = color(NotchInk::success.onDark);
    return value;
}
QColor Palette::OnDark::warning() {
    static const QColor value = color(NotchInk::warning.onDark);
    return value;
}
QColor Palette::OnDark::danger() {
    static const QColor value = color(NotchInk::danger.onDark);
    return value;
}
QColor Palette::OnDark::accent() {
    // The tint's colour on a dark panel, whatever the theme.
    return color(ink(Appearance::shared().tint()).onDark);
}

} // namespace quillmere
