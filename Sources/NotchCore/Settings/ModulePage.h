#pragma once

#include "NotchCore/Settings/OptionTraits.h"

#include <QString>

#include <array>
#include <optional>

namespace quillmere {

// The nine pages of the panel, in their canonical order; the raw value is the page's position.
// The settings need only the order and the titles; the panel state builds on the same order.
enum class ModulePage {
    player = 0,
    calendar = 1,
    planner = 2,
    control = 3,
    shelf = 4,
    tools = 5,
    notifications = 6,
    voice = 7,
    notes = 8,
};

template <> struct OptionTraits<ModulePage> {
    static constexpr std::array cases{
        ModulePage::player,        ModulePage::calendar, ModulePage::planner,
        ModulePage::control,       ModulePage::shelf,    ModulePage::tools,
        ModulePage::notifications, ModulePage::voice,    ModulePage::notes};
};

// The case name ("player"...), used in the title keys.
QString rawValue(ModulePage page);
// The page's localized title, key "page." + its name.
QString title(ModulePage page);
// The page at `index` (0...8), nullopt outside.
std::optional<ModulePage> modulePage(int index);

} // namespace quillmere
