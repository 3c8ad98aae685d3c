#pragma once

#include "NotchCore/Settings/OptionTraits.h"

#include <QString>

#include <array>

namespace quillmere {

// Whether two-finger swipes turn pages. Shown as a switch, so it has no title.
enum class SwipeFingers { off, two };

template <> struct OptionTraits<SwipeFingers> {
    static constexpr std::array cases{SwipeFingers::off, SwipeFingers::two};
};

inline QString rawValue(SwipeFingers fingers) {
    return fingers == SwipeFingers::off ? QStringLiteral("off") : QStringLiteral("two");
}
inline bool isEnabled(SwipeFingers fingers) {
    return fingers == SwipeFingers::two;
}

} // namespace quillmere
