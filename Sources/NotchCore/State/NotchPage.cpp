/*
 * Converts a page to its stable case name, its localized title and its symbol name, and converts
 * an integer back to a page. Each conversion is a switch over all nine enumerators. Each switch
 * falls back to an empty string for a value outside them. The reverse lookup checks bounds before
 * indexing the case list.
 */
#include "NotchCore/State/NotchPage.h"

#include "NotchCore/Support/L10n.h"

namespace quillmere {

QString rawValue(NotchPage page) {
    switch (page) {
    case NotchPage::player:
        return QStringLiteral("player");
    case NotchPage::calendar:
        return QStringLiteral("calendar");
    case NotchPage::planner:
        return QStringLiteral("planner");
    case NotchPage::control:
        return QStringLiteral("control");
    case NotchPage::shelf:
        return QStringLiteral("shelf");
    case NotchPage::tools:
        return QStringLiteral("tools");
    case NotchPage::notifications:
        return QStringLiteral("notifications");
    case NotchPage::voice:
        return QStringLiteral("voice");
    case NotchPage::notes:
        return QStringLiteral("notes");
    }
    // A value outside the enumerators gives an empty string.
    return {};
}

QString title(NotchPage page) {
    switch (page) {
    case NotchPage::player:
        // Each call passes the key "page." plus the case name, together with a built-in Russian
        // text.
        return L10n::text("page.player", "Плеер");
    case NotchPage::calendar:
        return L10n::text("page.calendar", "Календарь");
    case NotchPage::planner:
        return L10n::text("page.planner", "Планер");
    case NotchPage::control:
        return L10n::text("page.control", "Контроль");
    case NotchPage::shelf:
        return L10n::text("page.shelf", "Полка");
    case NotchPage::tools:
        return L10n::text("page.tools", "Инструменты");
    case NotchPage::notifications:
        return L10n::text("page.notifications", "Уведомления");
    case NotchPage::voice:
        return L10n::text("page.voice", "Диктовка");
    case NotchPage::notes:
        return L10n::text("page.notes", "Заметки");
    }
    // An out-of-range value yields an empty title.
    return {};
}

QString symbol(NotchPage page) {
    switch (page) {
    case NotchPage::player:
        return QStringLiteral("play.circle");
    case NotchPage::calendar:
        return QStringLiteral("calendar");
    case NotchPage::planner:
        return QStringLiteral("checklist");
    case NotchPage::control:
        return QStringLiteral("slider.horizontal.3");
    case NotchPage::shelf:
        return QStringLiteral("tray.full");
    case NotchPage::tools:
        return QStringLiteral("function");
    case NotchPage::notifications:
        return QStringLiteral("bell");
    case NotchPage::voice:
        return QStringLiteral("mic");
    case NotchPage::notes:
        return QStringLiteral("note.text");
    }
    // An out-of-range value yields no symbol name.
    return {};
}

// Indexes the case list by position. This equals the integer value only while that list stays in
// enum order. For example, 7 gives voice, while -1 or 9 give nullopt.
std::optional<NotchPage> notchPage(int raw) {
    const auto& pages = allCases<NotchPage>();
    if (raw < 0 || raw >= static_cast<int>(pages.size())) {
        return std::nullopt;
    }
    return pages[static_cast<size_t>(raw)];
}

} // namespace quillmere
