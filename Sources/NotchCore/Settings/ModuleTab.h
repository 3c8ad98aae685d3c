#pragma once

#include "NotchCore/Settings/OptionTraits.h"

#include <QString>

#include <array>
#include <set>

namespace quillmere {

enum class NotchModule;

// The tabs inside the shelf, tools and planner pages; each belongs to one module.
enum class ModuleTab { files, clipboard, calculator, timer, load, tasks, day };

template <> struct OptionTraits<ModuleTab> {
    static constexpr std::array cases{ModuleTab::files, ModuleTab::clipboard, ModuleTab::calculator,
                                      ModuleTab::timer, ModuleTab::load,      ModuleTab::tasks,
                                      ModuleTab::day};
};

// A set of tabs iterates in tab order.
using TabSet = std::set<ModuleTab>;

QString rawValue(ModuleTab tab);
inline QString id(ModuleTab tab) {
    return rawValue(tab);
}
QString title(ModuleTab tab);
QString symbol(ModuleTab tab);
NotchModule module(ModuleTab tab);

} // namespace quillmere
