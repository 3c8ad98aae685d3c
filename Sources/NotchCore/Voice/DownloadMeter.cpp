/*
 * Turns raw fetcher fractions into bar values that only rise, move in steps of at least 0.005 and
 * stop at 0.99 until finish sets 1.0.
 */
#include "NotchCore/Voice/DownloadMeter.h"

#include <algorithm>
#include <cmath>

namespace quillmere {

std::optional<double> DownloadMeter::advance(double raw) {
    if (isFinished || !std::isfinite(raw)) {
        return std::nullopt;
    }
    // Raw 0.4 gives 0.8, and raw 0.6 gives 0.99. A negative raw fraction gives 0, which never
    // beats the current value.
    const double candidate = raw < 0 ? 0 : std::min(raw / libraryDownloadShare, ceiling);
    if (candidate <= value) {
        return std::nullopt;
    }
    if (value > 0 && candidate - value < step) {
        if (candidate >= ceiling) {
            value = candidate;
            return value;
        }
        // The next advance is measured from the last published value.
        return std::nullopt;
    }
    value = candidate;
    return value;
}

std::optional<double> DownloadMeter::finish() {
    if (isFinished) {
        return std::nullopt;
    }
    isFinished = true;
    value = 1.0;
    return 1.0;
}

} // namespace quillmere
