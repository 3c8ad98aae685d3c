#pragma once

#include "NotchCore/System/LoadSource.h"

#include <string>
#include <string_view>

namespace quillmere {

// The machine's load as Linux reports it: /proc/stat, /proc/meminfo, /proc/net/dev (physical
// interfaces only) and the root file system.
class SystemLoadSource final : public LoadSource {
public:
    SystemLoadSource() = default;

    std::optional<Ticks> cpuTicks() override;
    std::optional<Memory> memory() override;
    std::optional<NetworkBytes> networkBytes() override;
    std::optional<Disk> disk() override;

    // Seconds since boot, suspended time included; 0 when the clock cannot be read.
    static double uptime();

    // Whether the interface of that name is backed by a device (Ethernet, Wi-Fi, a modem)
    // rather than being loopback, a bridge, a tunnel or another virtual link.
    static bool isPhysicalInterface(std::string_view name);
};

} // namespace quillmere
