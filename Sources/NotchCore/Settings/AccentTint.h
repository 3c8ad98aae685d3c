#pragma once

#include "NotchCore/Settings/OptionTraits.h"
#include "NotchCore/Support/NotchColor.h"

#include <QString>

#include <array>

namespace quillmere {

// The accent colour.
enum class AccentTint { violet, blue, teal, green, amber, rose, graphite };

template <> struct OptionTraits<AccentTint> {
    static constexpr std::array cases{AccentTint::violet,  AccentTint::blue,  AccentTint::teal,
                                      AccentTint::green,   AccentTint::amber, AccentTint::rose,
                                      AccentTint::graphite};
};

QString rawValue(AccentTint tint);
inline QString id(AccentTint tint) {
    return rawValue(tint);
}
QString title(AccentTint tint);
// The colour on a dark panel and on a light one.
NotchInk ink(AccentTint tint);

} // namespace quillmere
