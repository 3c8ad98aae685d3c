#pragma once

#include "NotchCore/System/LoadSource.h"

#include <functional>
#include <optional>
#include <string_view>

namespace quillmere {

// Reads the kernel's load figures from the text of its /proc files. The texts are untrusted:
// anything malformed gives no reading rather than a wrong one.
class LoadProcParser {
public:
    LoadProcParser() = delete;

    // /proc/stat: the "cpu" line of all processors. Busy counts user, nice, system, interrupt
    // and stolen time; idle counts idle and I/O wait. Guest time is already part of user time.
    static std::optional<LoadSource::Ticks> cpuTicks(std::string_view stat);

    // /proc/meminfo: in use is installed minus available.
    static std::optional<LoadSource::Memory> memory(std::string_view meminfo);

    // /proc/net/dev: the byte counters of the interfaces `counts` accepts, summed. No
    // interface lines at all gives no reading; none accepted gives zeros.
    static std::optional<LoadSource::NetworkBytes>
    networkBytes(std::string_view netdev, const std::function<bool(std::string_view)>& counts);
};

} // namespace quillmere
