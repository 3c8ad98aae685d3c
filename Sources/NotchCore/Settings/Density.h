#pragma once

#include "NotchCore/Settings/OptionTraits.h"

#include <QString>

#include <array>

namespace quillmere {

// The spacing inside pages.
enum class Density { tight, regular, roomy };

template <> struct OptionTraits<Density> {
    static constexpr std::array cases{Density::tight, Density::regular, Density::roomy};
};

QString rawValue(Density density);
inline QString id(Density density) {
    return rawValue(density);
}
QString title(Density density);
// Scales paddings.
double factor(Density density);
// Scales content heights.
double contentHeightFactor(Density density);

} // namespace quillmere
