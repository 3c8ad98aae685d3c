#pragma once

#include "NotchCore/Settings/OptionTraits.h"
#include "NotchCore/State/NotchPage.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>
#include <set>

namespace quillmere {

enum class ModuleTab;

// The modules the user can switch on and off. Module i owns page i of the panel.
enum class NotchModule {
    media,
    calendar,
    planner,
    control,
    shelf,
    tools,
    notifications,
    voice,
    notes
};

template <> struct OptionTraits<NotchModule> {
    static constexpr std::array cases{
        NotchModule::media,         NotchModule::calendar, NotchModule::planner,
        NotchModule::control,       NotchModule::shelf,    NotchModule::tools,
        NotchModule::notifications, NotchModule::voice,    NotchModule::notes};
};

// A set of modules iterates in module order.
using ModuleSet = std::set<NotchModule>;

QString rawValue(NotchModule module);
inline QString id(NotchModule module) {
    return rawValue(module);
}
QString title(NotchModule module);
QString summary(NotchModule module);
QString symbol(NotchModule module);
NotchPage page(NotchModule module);
// The module's tabs in tab order; empty for modules without tabs.
QList<ModuleTab> tabs(NotchModule module);
// The module whose page is `page`.
std::optional<NotchModule> owner(NotchPage page);

} // namespace quillmere
