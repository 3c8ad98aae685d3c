/*
 * Names the nine panel pages and maps a position to its page. The mapping reads the shared case
 * list, so the enum's raw values, that list and the canonical order must agree. Titles come from
 * L10n with a fallback text.
 */
#include "NotchCore/Settings/ModulePage.h"

#include "NotchCore/Support/L10n.h"

namespace quillmere {

// These names are repeated literally after "page." in the title keys below, so renaming a case
// means changing both places.
QString rawValue(ModulePage page) {
    switch (page) {
    case ModulePage::player:
        return QStringLiteral("player");
    case ModulePage::calendar:
        return QStringLiteral("calendar");
    case ModulePage::planner:
        return QStringLiteral("planner");
    case ModulePage::control:
        return QStringLiteral("control");
    case ModulePage::shelf:
        return QStringLiteral("shelf");
    case ModulePage::tools:
        return QStringLiteral("tools");
    case ModulePage::notifications:
        return QStringLiteral("notifications");
    case ModulePage::voice:
        return QStringLiteral("voice");
    case ModulePage::notes:
        return QStringLiteral("notes");
    }
    return {};
}

QString title(ModulePage page) {
    switch (page) {
    case ModulePage::player:
        return L10n::text("page.player", "Плеер");
    case ModulePage::calendar:
        return L10n::text("page.calendar", "Календарь");
    case ModulePage::planner:
        return L10n::text("page.planner", "Планер");
    case ModulePage::control:
        return L10n::text("page.control", "Контроль");
    case ModulePage::shelf:
        return L10n::text("page.shelf", "Полка");
    case ModulePage::tools:
        return L10n::text("page.tools", "Инструменты");
    case ModulePage::notifications:
        return L10n::text("page.notifications", "Уведомления");
    case ModulePage::voice:
        return L10n::text("page.voice", "Диктовка");
    case ModulePage::notes:
        return L10n::text("page.notes", "Заметки");
    }
    return {};
}

// The check rejects negatives and anything at or past the case count. With nine cases, 0 gives
// player, 8 gives notes, and -1 or 9 gives nullopt. Only then is the index cast to size_t, so it
// never wraps around.
std::optional<ModulePage> modulePage(int index) {
    if (index < 0 || index >= static_cast<int>(allCases<ModulePage>().size())) {
        return std::nullopt;
    }
    return allCases<ModulePage>()[static_cast<size_t>(index)];
}

} // namespace quillmere
