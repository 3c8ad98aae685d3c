#pragma once

#include "NotchCore/Settings/Appearance.h"

#include <QObject>

namespace quillmere {

// Runs `restyle` on `view` whenever a setting behind the design tokens changes, so a view that
// keeps fonts, sizes or colours it has laid out with can take them again. Ends with the view.
template <typename Restyle> void followAppearance(QObject* view, Restyle restyle) {
    Appearance& look = Appearance::shared();
    for (const auto signal :
         {&Appearance::themeChanged, &Appearance::systemIsDarkChanged, &Appearance::tintChanged,
          &Appearance::scaleChanged, &Appearance::densityChanged, &Appearance::cornerChanged}) {
        QObject::connect(&look, signal, view, restyle);
    }
}

} // namespace quillmere
