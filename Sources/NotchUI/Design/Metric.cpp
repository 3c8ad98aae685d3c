#include "NotchUI/Design/Metric.h"

#include "NotchCore/Settings/Appearance.h"

#include <cmath>

namespace quillmere {

namespace {

const Appearance& appearance() {
    return Appearance::shared();
}

} // namespace

double Metric::hPad() {
    return appearance().padding(20);
}
double Metric::vPad() {
    return appearance().padding(10);
}
double Metric::rowGap() {
    return vPad();
}
double Metric::tileHeight() {
    return appearance().contentHeight(46);
}
double Metric::sliderRowHeight() {
    return appearance().contentHeight(20);
}
double Metric::sliderTrackHeight() {
    return appearance().contentHeight(14);
}
double Metric::statusStripHeight() {
    return appearance().contentHeight(16);
}
double Metric::eventBarHeight() {
    return appearance().contentHeight(30);
}
double Metric::shelfThumbHeight() {
    return appearance().contentHeight(42);
}
double Metric::toolbarHeight() {
    return appearance().contentHeight(26);
}
double Metric::artworkSize() {
    return appearance().contentHeight(64);
}
double Metric::tileRadius() {
    return appearance().innerRadius(10);
}
double Metric::chipRadius() {
    return appearance().innerRadius(8);
}
double Metric::panelCardRadius() {
    return appearance().innerRadius(12);
}
double Metric::cardRadius() {
    return 12;
}
double Metric::calcDisplayWidth() {
    return std::round(appearance().panelWidth() * 0.315);
}

} // namespace quillmere
