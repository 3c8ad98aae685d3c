/*
 * Declares the animation-speed setting, registers its four cases with OptionTraits so allCases and
 * fromRawValue work on it, and declares its text and duration-factor lookups.
 */
#pragma once

#include "NotchCore/Settings/OptionTraits.h"

#include <QString>

#include <array>

namespace quillmere {

// The speed of animations.
enum class MotionSpeed { off, quick, regular, calm };

template <> struct OptionTraits<MotionSpeed> {
    static constexpr std::array cases{MotionSpeed::off, MotionSpeed::quick, MotionSpeed::regular,
                                      MotionSpeed::calm};
};

QString rawValue(MotionSpeed speed);
inline QString id(MotionSpeed speed) {
    return rawValue(speed);
}
QString title(MotionSpeed speed);
// Multiplies animation durations; 0 means no animation.
double factor(MotionSpeed speed);
// True only for `off`, the case meant to skip animation entirely.
inline bool isInstant(MotionSpeed speed) {
    return speed == MotionSpeed::off;
}

} // namespace quillmere
