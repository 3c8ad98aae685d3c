#pragma once

#include "NotchCore/Settings/OptionTraits.h"

#include <QString>

#include <array>

namespace quillmere {

// The roundness of the panel.
enum class CornerStyle { sharp, soft, round };

template <> struct OptionTraits<CornerStyle> {
    static constexpr std::array cases{CornerStyle::sharp, CornerStyle::soft, CornerStyle::round};
};

QString rawValue(CornerStyle corner);
inline QString id(CornerStyle corner) {
    return rawValue(corner);
}
QString title(CornerStyle corner);
// Bottom corner radius of the open panel, in points.
double expandedRadius(CornerStyle corner);
// Bottom corner radius of the collapsed notch, in points.
double closedRadius(CornerStyle corner);
// Scales the radii inside pages.
double innerFactor(CornerStyle corner);

} // namespace quillmere
