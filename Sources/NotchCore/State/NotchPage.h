#pragma once

#include "NotchCore/Settings/OptionTraits.h"

#include <QString>

#include <array>
#include <optional>

namespace quillmere {

// The nine pages of the open panel in their canonical order, the order of the modules that own
// them. The integer value is the page's identity and position.
enum class NotchPage {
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

template <> struct OptionTraits<NotchPage> {
    static constexpr std::array cases{
        NotchPage::player,        NotchPage::calendar, NotchPage::planner,
        NotchPage::control,       NotchPage::shelf,    NotchPage::tools,
        NotchPage::notifications, NotchPage::voice,    NotchPage::notes};
};

// The case name ("player"...), also the tail of the title key.
QString rawValue(NotchPage page);
inline int id(NotchPage page) {
    return static_cast<int>(page);
}
// The localized title, key "page." + the case name.
QString title(NotchPage page);
// The symbol name the views draw for the page.
QString symbol(NotchPage page);
// The page with the integer value `raw` (0...8); nullopt outside.
std::optional<NotchPage> notchPage(int raw);

} // namespace quillmere
