/*
 * Supplies the fallback metrics used when no screen can be read, and an equality that compares
 * every rectangle coordinate exactly.
 */
#include "NotchCore/Geometry/NotchMetrics.h"

namespace quillmere {

namespace {

// Plain == on each coordinate, so rectangles that differ only by rounding count as different.
bool sameRect(const QRectF& a, const QRectF& b) {
    return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
}

} // namespace

NotchMetrics NotchMetrics::reference() {
    return {QRectF(0, 0, 1470, 956), QRectF(645.5, 0, 179, 32), true};
}

bool operator==(const NotchMetrics& a, const NotchMetrics& b) {
    return sameRect(a.screenFrame, b.screenFrame) && sameRect(a.notchRect, b.notchRect) &&
           a.hasPhysicalNotch == b.hasPhysicalNotch;
}

} // namespace quillmere
