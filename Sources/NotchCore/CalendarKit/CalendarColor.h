#pragma once

#include "NotchCore/Support/NotchColor.h"

#include <QString>

#include <optional>

namespace quillmere {

// The colour of a calendar or reminder list, from the colour text its store keeps ("#RRGGBB",
// "#RRGGBBAA", "#RGB" or a CSS colour name). A missing or unreadable colour gives the default
// violet.
class CalendarColor {
public:
    static constexpr NotchColor defaultColor{0.66, 0.42, 0.98};

    static NotchColor of(const std::optional<QString>& colorText);
};

} // namespace quillmere
