#pragma once

#include "NotchCore/Support/Date.h"

namespace quillmere {

// The source of time. Production reads the system clocks; tests use a manual clock.
class Clock {
public:
    virtual ~Clock() = default;
    // Wall-clock time, which the user or the network may set back or forward.
    virtual Date now() const = 0;
    // Seconds on a clock that only moves forward; meaningful only as differences.
    virtual double monotonic() const = 0;
};

} // namespace quillmere
