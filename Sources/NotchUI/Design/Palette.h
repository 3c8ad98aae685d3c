#pragma once

#include "NotchCore/Notifications/NotificationStatus.h"
#include "NotchCore/Support/NotchColor.h"

#include <QColor>

namespace quillmere {

// The colour tokens of the open panel, the pages and the auxiliary windows. Each follows the
// panel's appearance (`Appearance::isDark`) at the moment it is read.
class Palette {
public:
    enum class ColorScheme { dark, light };

    static QColor textPrimary();
    static QColor textSecondary();
    static QColor textTertiary();
    static QColor surface();
    static QColor surfaceStrong();
    static QColor stroke();
    static QColor track();
    // Partly transparent under the glass theme.
    static QColor panel();
    static bool panelIsBlurred();
    // The open panel's fill: `panel`, except that glass without a blur behind it keeps at least
    // `unblurredGlassOpacity`, so that sharp text of a window below does not show through.
    static QColor panelFill(bool blurBehind);
    static constexpr double unblurredGlassOpacity = 0.85;
    // The collapsed notch: black under every theme.
    static QColor closedPanel();
    static QColor accent();
    // The accent for text and symbols on the panel's surfaces: the tint, deepened (light look) or
    // brightened (dark look) just enough to reach `legibleContrast` on `surfaceStrong`.
    static QColor accentOnSurface();
    // Text on the accent: `textOn(accent())`.
    static QColor onAccentText();
    // Text on an opaque fill of `fill`'s colour: white where white reaches `legibleContrast` on
    // it, else black (bright fills, such as the accents of the dark look).
    static QColor textOn(const QColor& fill);
    // The least contrast text on a button or tile has with its fill (WCAG AA for body text).
    static constexpr double legibleContrast = 4.5;
    // The contrast ratio of two opaque colours: 1 for equal luminance up to 21.
    static double contrast(const QColor& one, const QColor& other);
    static QColor success();
    static QColor warning();
    static QColor danger();
    static QColor info();
    static ColorScheme colorScheme();
    // The colour of a status line of the given tone.
    static QColor tone(NotificationStatus::Tone tone);

    // A record colour as an opaque sRGB colour.
    static QColor color(const NotchColor& color, double opacity = 1);
    // Plain white and black at `opacity`, whatever the theme.
    static QColor white(double opacity);
    static QColor black(double opacity);

    // The colours of the collapsed notch, which is black whatever the theme: they never look at
    // the appearance, except the accent, which follows the tint.
    class OnDark {
    public:
        static QColor primary();
        static QColor secondary();
        static QColor track();
        static QColor success();
        static QColor warning();
        static QColor danger();
        static QColor accent();
    };
};

} // namespace quillmere
