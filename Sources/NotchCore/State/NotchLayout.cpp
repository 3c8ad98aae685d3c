/*
 * Turns the appearance settings into panel dimensions. Width and corner radii come straight from
 * the Appearance. Heights pass a per-page base value through appearance.contentHeight, and
 * paddings pass a base through appearance.padding. The page area is then derived from these by
 * subtraction.
 */
#include "NotchCore/State/NotchLayout.h"

#include "NotchCore/Settings/Appearance.h"

namespace quillmere {

// Lets the header's default arguments reach the shared appearance without including Appearance.
const Appearance& NotchLayout::sharedAppearance() {
    return Appearance::shared();
}

double NotchLayout::panelWidth(const Appearance& appearance) {
    return appearance.panelWidth();
}

double NotchLayout::panelCornerRadius(const Appearance& appearance) {
    return appearance.expandedCornerRadius();
}

double NotchLayout::closedCornerRadius(const Appearance& appearance) {
    return appearance.closedCornerRadius();
}

// Notifications, voice and notes share 244. An out-of-range value falls back to the empty-panel
// height.
double NotchLayout::baseContentHeight(NotchPage page) {
    switch (page) {
    case NotchPage::player:
        return 170;
    case NotchPage::calendar:
        return 142;
    case NotchPage::planner:
        return 262;
    case NotchPage::control:
        return 236;
    case NotchPage::shelf:
        return 244;
    case NotchPage::tools:
        return 262;
    case NotchPage::notifications:
    case NotchPage::voice:
    case NotchPage::notes:
        return 244;
    }
    return baseEmptyHeight;
}

double NotchLayout::contentHeight(NotchPage page, const Appearance& appearance) {
    return appearance.contentHeight(baseContentHeight(page));
}

double NotchLayout::deviceHeight(const Appearance& appearance) {
    return appearance.contentHeight(baseDeviceHeight);
}

double NotchLayout::emptyHeight(const Appearance& appearance) {
    return appearance.contentHeight(baseEmptyHeight);
}

double NotchLayout::horizontalPadding(const Appearance& appearance) {
    return appearance.padding(18);
}

double NotchLayout::bottomPadding(const Appearance& appearance) {
    return appearance.padding(14);
}

// At bottom paddings of 11, 14 and 17 this gives 7, 10 and 13.
double NotchLayout::pageDotsBottom(const Appearance& appearance) {
    return bottomPadding(appearance) - 4;
}

// Subtracts the dot row and the space around it. A content height of 170 with a bottom padding of
// 14 leaves 170 - 6 - 5 - 10 = 149.
double NotchLayout::pageAreaHeight(NotchPage page, const Appearance& appearance) {
    return contentHeight(page, appearance) - pageDotsTop - pageDotSize - pageDotsBottom(appearance);
}

} // namespace quillmere
