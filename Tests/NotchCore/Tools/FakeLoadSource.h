#pragma once

#include "NotchCore/System/LoadSource.h"

namespace quillmere::test {

// A load source that returns whatever the test put in, and counts the readings.
class FakeLoadSource final : public LoadSource {
public:
    std::optional<Ticks> ticks = Ticks{0, 0};
    std::optional<Memory> mem = Memory{0, 0};
    std::optional<NetworkBytes> bytes = NetworkBytes{0, 0};
    std::optional<Disk> volume = Disk{0, 0};

    int tickReads = 0;
    int diskReads = 0;

    std::optional<Ticks> cpuTicks() override {
        ++tickReads;
        return ticks;
    }
    std::optional<Memory> memory() override { return mem; }
    std::optional<NetworkBytes> networkBytes() override { return bytes; }
    std::optional<Disk> disk() override {
        ++diskReads;
        return volume;
    }
};

} // namespace quillmere::test
