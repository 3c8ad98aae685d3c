#pragma once

#include "NotchCore/Support/Clock.h"

namespace quillmere {

class SystemClock final : public Clock {
public:
    Date now() const override;
    double monotonic() const override;

    // One shared instance for production wiring.
    static SystemClock& shared();
};

} // namespace quillmere
