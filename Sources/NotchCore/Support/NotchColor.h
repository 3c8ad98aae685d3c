#pragma once

#include <QHashFunctions>

namespace quillmere {

// An sRGB colour as plain data, for records that must not depend on the widget toolkit. Views
// turn it into a QColor at the edge.
struct NotchColor {
    double red = 0;
    double green = 0;
    double blue = 0;

    // Relative luminance (WCAG 2.0), channels clamped to 0...1.
    double luminance() const;
    // Contrast ratio with another colour: 1 for equal luminance up to 21 for black on white.
    double contrast(const NotchColor& other) const;

    friend bool operator==(const NotchColor&, const NotchColor&) = default;

    static const NotchColor panelDark;
    static const NotchColor panelLight;
    static const NotchColor markViolet;
    static const NotchColor markBlue;
    static const NotchColor markAmber;
    static const NotchColor markGreen;
};

// A pair of colours for status marks: one that reads on the dark panel, one on the light panel.
struct NotchInk {
    NotchColor onDark;
    NotchColor onLight;

    NotchColor resolved(bool isDark) const { return isDark ? onDark : onLight; }

    friend bool operator==(const NotchInk&, const NotchInk&) = default;

    static const NotchInk success;
    static const NotchInk warning;
    static const NotchInk danger;
    static const NotchInk info;
};

size_t qHash(const NotchColor& color, size_t seed = 0);
size_t qHash(const NotchInk& ink, size_t seed = 0);

} // namespace quillmere

template <> struct std::hash<quillmere::NotchColor> {
    size_t operator()(const quillmere::NotchColor& color) const { return quillmere::qHash(color); }
};
template <> struct std::hash<quillmere::NotchInk> {
    size_t operator()(const quillmere::NotchInk& ink) const { return quillmere::qHash(ink); }
};
