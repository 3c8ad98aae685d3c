#pragma once

#include "NotchCore/State/NotchPage.h"

#include <QSizeF>

namespace quillmere {

class Appearance;

// The panel's layout constants in points. Members that depend on a setting read the appearance
// they are given (the shared one by default) at every call, so they follow setting changes.
class NotchLayout {
public:
    NotchLayout() = delete;

    // The open panel's width at the regular scale.
    static constexpr double baseWidth = 470;
    // The notch window's fixed size; the panel is drawn inside it.
    static constexpr QSizeF windowSize{620, 360};
    static constexpr double pageDotsTop = 6;
    static constexpr double pageDotSize = 5;

    // 400 / 470 / 540 by the panel scale.
    static double panelWidth(const Appearance& appearance = sharedAppearance());
    // The open panel's bottom corners: 12 / 22 / 34 by the corner style.
    static double panelCornerRadius(const Appearance& appearance = sharedAppearance());
    // The collapsed notch's bottom corners: 8 / 12 / 16 by the corner style.
    static double closedCornerRadius(const Appearance& appearance = sharedAppearance());

    // A page's content height before scaling.
    static double baseContentHeight(NotchPage page);
    // The content height before scaling while no page is enabled.
    static constexpr double baseEmptyHeight = 120;
    // The device panel's content height before scaling.
    static constexpr double baseDeviceHeight = 104;

    // The heights above, scaled by the panel scale and the density.
    static double contentHeight(NotchPage page, const Appearance& appearance = sharedAppearance());
    static double deviceHeight(const Appearance& appearance = sharedAppearance());
    static double emptyHeight(const Appearance& appearance = sharedAppearance());

    // 18 and 14 points scaled by the density: 14 / 18 / 22 and 11 / 14 / 17.
    static double horizontalPadding(const Appearance& appearance = sharedAppearance());
    static double bottomPadding(const Appearance& appearance = sharedAppearance());
    // The space under the page dots: the bottom padding less 4.
    static double pageDotsBottom(const Appearance& appearance = sharedAppearance());
    // What a page has above its row of dots.
    static double pageAreaHeight(NotchPage page, const Appearance& appearance = sharedAppearance());

private:
    static const Appearance& sharedAppearance();
};

} // namespace quillmere
