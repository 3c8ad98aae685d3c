/*
 * Measures how far a screen's free area starts below its top edge.
 */
#include "NotchCore/Geometry/ScreenInfo.h"

#include <algorithm>

namespace quillmere {

double ScreenInfo::topInset() const {
    if (availableGeometry.isEmpty() || !geometry.contains(availableGeometry)) {
        return 0;
    }
    // A screen at y 0 whose free area starts at 28 gives 28.
    return std::max(0.0, availableGeometry.top() - geometry.top());
}

} // namespace quillmere
