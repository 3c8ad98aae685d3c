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

} // namespace quillmere
