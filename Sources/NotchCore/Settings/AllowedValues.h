#pragma once

#include <cmath>
#include <span>

namespace quillmere {

// The entry of `allowed` (ascending, not empty) nearest to `value`; on a tie the earlier entry.
// A value that is not a number gives the first entry and an infinite one the entry at its end:
// the walk compares distances, and every distance to an infinity is infinite.
inline double nearestAllowed(double value, std::span<const double> allowed) {
    if (std::isnan(value)) {
        return allowed.front();
    }
    if (std::isinf(value)) {
        return value > 0 ? allowed.back() : allowed.front();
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
