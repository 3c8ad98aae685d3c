#pragma once

#include "NotchCore/System/LoadSource.h"

namespace quillmere::test {

// A machine with a steady load and no network traffic.
class QuietLoadSource final : public LoadSource {
public:
    std::optional<Ticks> cpuTicks() override { return Ticks{100, 400}; }
    std::optional<Memory> memory() override { return Memory{1 << 20, 1 << 22}; }
    std::optional<NetworkBytes> networkBytes() override { return NetworkBytes{0, 0}; }
    std::optional<Disk> disk() override { return Disk{1 << 20, 1 << 22}; }
};

} // namespace quillmere::test
