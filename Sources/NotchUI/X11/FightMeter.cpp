#include "NotchUI/X11/FightMeter.h"

#include <algorithm>

namespace quillmere {

namespace {

// Forgetting runs once the takers reach twice those kept, so that a flood of new takers costs a
// pass over the kept ones now and then, not at every take.
constexpr std::size_t forgetAt = FightMeter::keptTakers * 2;

} // namespace

FightMeter::FightMeter(int limit, double window) : limit_(std::max(limit, 0)), window_(window) {}

bool FightMeter::take(double now, std::uint32_t taker) {
    Taker& one = takers_[taker];
    one.last = ++count_;
    std::vector<double>& times = one.times;
    times.push_back(now);
    std::size_t gone = 0;
    while (gone < times.size() && now - times[gone] > window_) {
        ++gone;
    }
    // One past the limit within the window is a fight whatever came before it.
    const std::size_t most = std::size_t(limit_) + 1;
    gone = std::max(gone, times.size() > most ? times.size() - most : 0);
    times.erase(times.begin(), times.begin() + std::ptrdiff_t(gone));
    const bool fight = times.size() > std::size_t(limit_);
    if (takers_.size() >= forgetAt) {
        forget(now);
    }
    return fight;
}

void FightMeter::forget(double now) {
    std::erase_if(takers_, [&](const auto& one) {
        return one.second.times.empty() || now - one.second.times.back() > window_;
    });
    if (takers_.size() <= keptTakers) {
        return;
    }
    std::vector<std::uint64_t> lasts;
    lasts.reserve(takers_.size());
    for (const auto& one : takers_) {
        lasts.push_back(one.second.last);
    }
    // The newest `keptTakers` stay: those whose last take came before theirs go.
    const auto cut = lasts.end() - std::ptrdiff_t(keptTakers);
    std::nth_element(lasts.begin(), cut, lasts.end());
    const std::uint64_t since = *cut;
    std::erase_if(takers_, [&](const auto& one) { return one.second.last < since; });
}

void FightMeter::reset() {
    takers_.clear();
}

} // namespace quillmere
