#pragma once

#include <cstdint>
#include <optional>

namespace quillmere {

// Where the load monitor reads the machine. Every reading may fail on its own (no value), and
// the monitor then keeps what it had.
class LoadSource {
public:
    virtual ~LoadSource() = default;

    // Processor time since boot, in ticks: busy and busy plus idle.
    struct Ticks {
        double busy = 0;
        double total = 0;
    };
    // Bytes of memory in use and installed.
    struct Memory {
        std::uint64_t used = 0;
        std::uint64_t total = 0;
    };
    // Bytes received and sent since boot over the physical network interfaces.
    struct NetworkBytes {
        std::uint64_t received = 0;
        std::uint64_t sent = 0;
    };
    // Bytes of the startup volume as `df` counts them: in use (every block not free, the root
    // reserve's free blocks aside) and still available to an ordinary user.
    struct Disk {
        std::uint64_t used = 0;
        std::uint64_t available = 0;
    };

    virtual std::optional<Ticks> cpuTicks() = 0;
    virtual std::optional<Memory> memory() = 0;
    virtual std::optional<NetworkBytes> networkBytes() = 0;
    virtual std::optional<Disk> disk() = 0;
};

} // namespace quillmere
