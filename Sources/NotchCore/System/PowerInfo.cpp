/*
 * Maps the battery's percentage to one of five symbol names.
 */
#include "NotchCore/System/PowerInfo.h"

namespace quillmere {

// Thresholds are checked from the top down, so 89 % gives "battery.75percent" and anything under
// 15 % gives the empty battery.
QString PowerInfo::symbol() const {
    if (percent >= 90) {
        return QStringLiteral("battery.100percent");
    }
    if (percent >= 60) {
        return QStringLiteral("battery.75percent");
    }
    if (percent >= 35) {
        return QStringLiteral("battery.50percent");
    }
    if (percent >= 15) {
        return QStringLiteral("battery.25percent");
    }
    return QStringLiteral("battery.0percent");
}

} // namespace quillmere
