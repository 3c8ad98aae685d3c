/*
 * Describes the tabs inside the shelf, tools and planner pages. Each tab has stored text, a
 * localized title, a symbol name and the module it belongs to. Callers can group tabs by module()
 * and show each with title() and symbol(). A value outside the enum gets empty text and the shelf
 * module.
 */
#include "NotchCore/Settings/ModuleTab.h"

#include "NotchCore/Settings/NotchModule.h"
#include "NotchCore/Support/L10n.h"

namespace quillmere {

QString rawValue(ModuleTab tab) {
    switch (tab) {
    case ModuleTab::files:
        return QStringLiteral("files");
    case ModuleTab::clipboard:
        return QStringLiteral("clipboard");
    case ModuleTab::calculator:
        return QStringLiteral("calculator");
    case ModuleTab::timer:
        return QStringLiteral("timer");
    case ModuleTab::load:
        return QStringLiteral("load");
    case ModuleTab::tasks:
        return QStringLiteral("tasks");
    case ModuleTab::day:
        return QStringLiteral("day");
    }
    return {};
}

// Each title key sits under the prefix of the page that shows the tab ("shelf.", "tools.",
// "planner.tab.") instead of a shared tab prefix. Moving a tab to another module therefore leaves
// its key unchanged.
QString title(ModuleTab tab) {
    switch (tab) {
    case ModuleTab::files:
        return L10n::text("shelf.files", "Файлы");
    case ModuleTab::clipboard:
        return L10n::text("shelf.clipboard", "Буфер");
    case ModuleTab::calculator:
        return L10n::text("tools.calculator", "Счёт");
    case ModuleTab::timer:
        return L10n::text("tools.timer", "Таймер");
    case ModuleTab::load:
        return L10n::text("tools.load", "Нагрузка");
    case ModuleTab::tasks:
        return L10n::text("planner.tab.tasks", "Задачи");
    case ModuleTab::day:
        return L10n::text("planner.tab.day", "День");
    }
    return {};
}

// Returns a symbol name for the tab's icon, not a title, so it is never localized.
QString symbol(ModuleTab tab) {
    switch (tab) {
    case ModuleTab::files:
        return QStringLiteral("folder");
    case ModuleTab::clipboard:
        return QStringLiteral("doc.on.clipboard");
    case ModuleTab::calculator:
        return QStringLiteral("plus.forwardslash.minus");
    case ModuleTab::timer:
        return QStringLiteral("timer");
    case ModuleTab::load:
        return QStringLiteral("gauge.with.dots.needle.33percent");
    case ModuleTab::tasks:
        return QStringLiteral("checklist");
    case ModuleTab::day:
        return QStringLiteral("calendar.day.timeline.left");
    }
    return {};
}

// The groups follow the enum order: files and clipboard go to shelf, calculator through load go to
// tools, and tasks and day go to planner. Because of this, a TabSet lists one module's tabs
// together.
NotchModule module(ModuleTab tab) {
    switch (tab) {
    case ModuleTab::files:
    case ModuleTab::clipboard:
        return NotchModule::shelf;
    case ModuleTab::calculator:
    case ModuleTab::timer:
    case ModuleTab::load:
        return NotchModule::tools;
    case ModuleTab::tasks:
    case ModuleTab::day:
        return NotchModule::planner;
    }
    return NotchModule::shelf;
}

} // namespace quillmere
