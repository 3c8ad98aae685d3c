#pragma once

#include <QColor>

#include <algorithm>

namespace quillmere {

// The colour `share` of the way from `from` to `to`, alpha included; `share` is kept to 0...1.
inline QColor mixColors(const QColor& from, const QColor& to, double share) {
    const double u = std::clamp(share, 0.0, 1.0);
    const auto mix = [u](double a, double b) { return static_cast<float>(a + (b - a) * u); };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()),
                            mix(from.blueF(), to.blueF()), mix(from.alphaF(), to.alphaF()));
}

// The same blend with `t` taken as it is, so a value past 0...1 carries on past the ends.
inline QColor mixColorsUnclamped(const QColor& from, const QColor& to, double t) {
    const auto blend = [t](double a, double b) { return a + (b - a) * t; };
    return QColor::fromRgbF(
        float(blend(from.redF(), to.redF())), float(blend(from.greenF(), to.greenF())),
        float(blend(from.blueF(), to.blueF())), float(blend(from.alphaF(), to.alphaF())));
}

} // namespace quillmere
