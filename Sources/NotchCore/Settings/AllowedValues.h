#pragma once

#include <cmath>
#include <span>

namespace quillmere {

// The entry of `allowed` (ascending, not empty) nearest to `value`; on a tie the earlier entry.
// A value that is not a number gives the first entry. Values beyond either end take that end
// before any distance is compared: far out (or infinite) every distance rounds to the same
// number, and the walk would keep the first entry.
inline double nearestAllowed(double value, std::span<const double> allowed) {
    if (std::isnan(value) || value <= allowed.front()) {
        return allowed.front();
    }
    if (value >= allowed.back()) {
        return allowed.back();
    }
    double best = allowed.front();
    for (double candidate : allowed.subspan(1)) {
        if (std::fabs(candidate - value) < std::fabs(best - value)) {
            best = candidate;
        }
    }
    return best;
}

} // namespace quillmere
