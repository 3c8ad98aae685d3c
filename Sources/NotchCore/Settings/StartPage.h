#pragma once

#include "NotchCore/Settings/OptionTraits.h"
#include "NotchCore/State/NotchPage.h"

#include <QString>

#include <array>
#include <optional>

namespace quillmere {

// The page shown when the panel opens without a requested page.
enum class StartPage { last, player, calendar, control, shelf };

template <> struct OptionTraits<StartPage> {
    static constexpr std::array cases{StartPage::last, StartPage::player, StartPage::calendar,
                                      StartPage::control, StartPage::shelf};
};

QString rawValue(StartPage start);
inline QString id(StartPage start) {
    return rawValue(start);
}
// `last` has its own title; the others show their page's title.
QString title(StartPage start);
// The page it stands for; nullopt for `last` (keep the page shown last).
std::optional<NotchPage> page(StartPage start);

} // namespace quillmere
