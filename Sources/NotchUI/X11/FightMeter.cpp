#include "NotchUI/X11/FightMeter.h"

#include <algorithm>

namespace quillmere {

namespace {

// Enough to see any taker's fight among a flood of others, and no more memory than that however
// fast the flood comes.
constexpr std::size_t keptTakes = 4096;

} // namespace

FightMeter::FightMeter(int limit, double window) : limit_(limit), window_(window) {}

bool FightMeter::take(double now, std::uint32_t taker) {
    takes_.push_back({now, taker});
    while (!takes_.empty() && now - takes_.front().at > window_) {
        takes_.pop_front();
    }
    while (takes_.size() > keptTakes) {
        takes_.pop_front();
    }
    const auto own = std::count_if(takes_.begin(), takes_.end(),
                                   [taker](const Take& one) { return one.taker == taker; });
    return own > limit_;
}

void FightMeter::reset() {
    takes_.clear();
}

} // namespace quillmere
