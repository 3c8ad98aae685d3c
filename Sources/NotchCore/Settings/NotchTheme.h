/*
 * Declares the theme setting, registers its three cases with OptionTraits so allCases and
 * fromRawValue work on it, and declares its text, opacity and blur lookups.
 */
#pragma once

#include "NotchCore/Settings/OptionTraits.h"

#include <QString>

#include <array>

namespace quillmere {

// The colour scheme of the panel.
enum class NotchTheme { black, glass, system };

template <> struct OptionTraits<NotchTheme> {
    static constexpr std::array cases{NotchTheme::black, NotchTheme::glass, NotchTheme::system};
};

QString rawValue(NotchTheme theme);
inline QString id(NotchTheme theme) {
    return rawValue(theme);
}
QString title(NotchTheme theme);
QString summary(NotchTheme theme);
double panelOpacity(NotchTheme theme);
bool isBlurred(NotchTheme theme);

} // namespace quillmere
