#pragma once

#include "NotchCore/Support/Clock.h"

namespace quillmere::test {

// A clock that moves only when told. Wall-clock and monotonic time advance together, except
// that `setNow` and `jumpWall` move the wall clock alone (as when the user or the network sets
// the date).
class ManualClock final : public Clock {
public:
    explicit ManualClock(Date start = 0) : now_(start) {}

    Date now() const override { return now_; }
    double monotonic() const override { return monotonic_; }

    void advance(double seconds) {
        now_ += seconds;
        monotonic_ += seconds;
    }
    void setNow(Date date) { now_ = date; }
    // Sets the wall clock forward (or back, when negative) without time passing.
    void jumpWall(double seconds) { now_ += seconds; }

private:
    Date now_;
    double monotonic_ = 1000;
};

} // namespace quillmere::test
