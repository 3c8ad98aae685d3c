#include "NotchUI/X11/FightMeter.h"

namespace quillmere {

FightMeter::FightMeter(int limit, double window) : limit_(limit), window_(window) {}

bool FightMeter::take(double now) {
    takes_.push_back(now);
    while (!takes_.empty() && now - takes_.front() > window_) {
        takes_.pop_front();
    }
    while (int(takes_.size()) > limit_ + 1) {
        takes_.pop_front();
    }
    return int(takes_.size()) > limit_;
}

void FightMeter::reset() {
    takes_.clear();
}

} // namespace quillmere
