#pragma once

#include "NotchCore/System/PowerInfo.h"

namespace quillmere::test {

// A battery at `percent`, plugged in exactly while charging.
inline PowerInfo power(int percent, bool charging) {
    PowerInfo info;
    info.percent = percent;
    info.isCharging = charging;
    info.isPluggedIn = charging;
    return info;
}

} // namespace quillmere::test
