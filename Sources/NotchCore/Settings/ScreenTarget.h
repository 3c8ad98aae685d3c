/*
 * Declares the screen-target setting, registers its three cases with OptionTraits for allCases and
 * fromRawValue, and declares its stored-text, title and summary lookups. id() returns the stored
 * text.
 */
#pragma once

#include "NotchCore/Settings/OptionTraits.h"

#include <QString>

#include <array>

namespace quillmere {

// The display that carries the panel.
enum class ScreenTarget { notch, active, main };

template <> struct OptionTraits<ScreenTarget> {
    static constexpr std::array cases{ScreenTarget::notch, ScreenTarget::active,
                                      ScreenTarget::main};
};

QString rawValue(ScreenTarget target);
inline QString id(ScreenTarget target) {
    return rawValue(target);
}
QString title(ScreenTarget target);
QString summary(ScreenTarget target);

} // namespace quillmere
