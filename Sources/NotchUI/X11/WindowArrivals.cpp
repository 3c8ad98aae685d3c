/*
 * Counts, for each window, how many take-backs are still part of its arrival rather than a fight,
 * in a map bounded by `keptWindows`.
 */
#include "NotchUI/X11/WindowArrivals.h"

namespace quillmere {

void WindowArrivals::there(std::uint32_t window) {
    if (!met_.contains(window)) {
        makeRoom();
    }
    met_[window] = 0;
}

void WindowArrivals::gone(std::uint32_t window) {
    met_.erase(window);
}

bool WindowArrivals::takesBack(std::uint32_t window) {
    auto found = met_.find(window);
    if (found == met_.end()) {
        makeRoom();
        // An unseen window starts with `arrivingCovers` allowances. Each call uses one and returns
        // false until none are left. A window met through `there` has none, so its next take-back
        // counts.
        found = met_.emplace(window, arrivingCovers).first;
    }
    if (found->second == 0) {
        return true;
    }
    --found->second;
    return false;
}

void WindowArrivals::makeRoom() {
    if (met_.size() < keptWindows) {
        return;
    }
    // Windows with no allowance left go first; if the map is still full, all are forgotten.
    std::erase_if(met_, [](const auto& one) { return one.second == 0; });
    if (met_.size() >= keptWindows) {
        met_.clear();
    }
}

void WindowArrivals::reset() {
    met_.clear();
}

} // namespace quillmere
