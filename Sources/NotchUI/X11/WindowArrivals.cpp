#include "NotchUI/X11/WindowArrivals.h"

namespace quillmere {

void WindowArrivals::mapped(std::uint32_t window) {
    if (arriving_.size() >= keptWindows && !arriving_.contains(window)) {
        // Those whose arrival is over go first; a forgotten one is only new again at its map.
        std::erase_if(arriving_, [](const auto& one) { return one.second == 0; });
        if (arriving_.size() >= keptWindows) {
            arriving_.clear();
        }
    }
    arriving_.try_emplace(window, arrivingCovers);
}

void WindowArrivals::gone(std::uint32_t window) {
    arriving_.erase(window);
}

bool WindowArrivals::takesBack(std::uint32_t window) {
    const auto found = arriving_.find(window);
    if (found == arriving_.end() || found->second == 0) {
        return true;
    }
    --found->second;
    return false;
}

void WindowArrivals::reset() {
    arriving_.clear();
}

} // namespace quillmere
