/*
 * Gives each start-page choice its stored text, its title and the panel page it opens. `last` maps
 * to no page, so title() borrows the page's own title for every other case and uses a dedicated
 * text for `last`.
 */
#include "NotchCore/Settings/StartPage.h"

#include "NotchCore/Support/L10n.h"

namespace quillmere {

QString rawValue(StartPage start) {
    switch (start) {
    case StartPage::last:
        return QStringLiteral("last");
    case StartPage::player:
        return QStringLiteral("player");
    case StartPage::calendar:
        return QStringLiteral("calendar");
    case StartPage::control:
        return QStringLiteral("control");
    case StartPage::shelf:
        return QStringLiteral("shelf");
    }
    return {};
}

QString title(StartPage start) {
    if (const auto shown = page(start)) {
        return title(*shown);
    }
    return L10n::text("appearance.start.last", "Последняя открытая");
}

// Player, calendar, control and shelf each map to one page, and only `last` returns nullopt.
std::optional<NotchPage> page(StartPage start) {
    switch (start) {
    case StartPage::last:
        return std::nullopt;
    case StartPage::player:
        return NotchPage::player;
    case StartPage::calendar:
        return NotchPage::calendar;
    case StartPage::control:
        return NotchPage::control;
    case StartPage::shelf:
        return NotchPage::shelf;
    }
    return std::nullopt;
}

} // namespace quillmere
