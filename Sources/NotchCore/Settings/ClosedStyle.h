#pragma once

#include "NotchCore/Settings/OptionTraits.h"

#include <QString>

#include <array>

namespace quillmere {

// What the collapsed notch shows beside the cut-out while an activity runs.
enum class ClosedStyle { rich, compact, off };

template <> struct OptionTraits<ClosedStyle> {
    static constexpr std::array cases{ClosedStyle::rich, ClosedStyle::compact, ClosedStyle::off};
};

QString rawValue(ClosedStyle style);
inline QString id(ClosedStyle style) {
    return rawValue(style);
}
QString title(ClosedStyle style);
QString summary(ClosedStyle style);
// The artwork or application icon left of the cut-out.
bool showsLeading(ClosedStyle style);
// The state right of the cut-out.
bool showsTrailing(ClosedStyle style);
// Multiplies the activity's extra width.
double widthFactor(ClosedStyle style);

} // namespace quillmere
