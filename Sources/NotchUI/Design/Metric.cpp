/*
 * Derives each length token by passing a base value through one of `Appearance`'s scaling
 * functions at call time, so every read reflects the current settings.
 */
#include "NotchUI/Design/Metric.h"

#include "NotchCore/Settings/Appearance.h"

#include <cmath>

namespace quillmere {

double Metric::hPad() {
    return Appearance::shared().padding(20);
}
double Metric::vPad() {
    return Appearance::shared().padding(10);
}
double Metric::rowGap() {
    // Rows are spaced by the vertical padding, so both change together.
    return vPad();
}
double Metric::tileHeight() {
    return Appearance::shared().contentHeight(46);
}
double Metric::sliderRowHeight() {
    return Appearance::shared().contentHeight(20);
}
double Metric::sliderTrackHeight() {
    return Appearance::shared().contentHeight(14);
}
double Metric::statusStripHeight() {
    return Appearance::shared().contentHeight(16);
}
double Metric::eventBarHeight() {
    return Appearance::shared().contentHeight(30);
}
double Metric::shelfThumbHeight() {
    return Appearance::shared().contentHeight(42);
}
double Metric::toolbarHeight() {
    return Appearance::shared().contentHeight(26);
}
double Metric::artworkSize() {
    return Appearance::shared().contentHeight(64);
}
double Metric::tileRadius() {
    // Radii go through `innerRadius`, heights through `contentHeight` and paddings through
    // `padding`, each with its own base in points.
    return Appearance::shared().innerRadius(10);
}
double Metric::chipRadius() {
    return Appearance::shared().innerRadius(8);
}
double Metric::panelCardRadius() {
    return Appearance::shared().innerRadius(12);
}
double Metric::cardRadius() {
    return 12;
}
double Metric::calcDisplayWidth() {
    // Follows the panel's width rather than a base value: a 400-point panel gives round(126.0) =
    // 126.
    return std::round(Appearance::shared().panelWidth() * 0.315);
}

} // namespace quillmere
