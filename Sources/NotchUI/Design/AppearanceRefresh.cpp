/*
 * Connects each of eight `Appearance` change signals to one lambda that re-queries the view's size
 * hint and schedules a repaint.
 */
#include "NotchUI/Design/AppearanceRefresh.h"

#include "NotchCore/Settings/Appearance.h"

#include <QWidget>

namespace quillmere {

void refreshOnAppearanceChange(QWidget* view) {
    if (!view) {
        return;
    }
    Appearance& appearance = Appearance::shared();
    const auto refresh = [view] {
        view->updateGeometry();
        view->update();
    };
    for (const auto signal :
         {&Appearance::themeChanged, &Appearance::systemIsDarkChanged, &Appearance::tintChanged,
          &Appearance::scaleChanged, &Appearance::densityChanged, &Appearance::cornerChanged,
          &Appearance::speedChanged, &Appearance::closedStyleChanged}) {
        // With `view` as the context object, Qt drops each connection when the view is destroyed.
        QObject::connect(&appearance, signal, view, refresh);
    }
}

} // namespace quillmere
