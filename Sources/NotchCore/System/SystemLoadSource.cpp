#include "NotchCore/System/SystemLoadSource.h"

#include "NotchCore/System/LoadProcParser.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace quillmere {

namespace {

// Reads at most `limit` bytes of a small kernel file; none when it cannot be read.
std::optional<std::string> readSmallFile(const char* path, std::size_t limit) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string text(limit, '\0');
    std::size_t used = 0;
    while (used < limit) {
        const ssize_t got = ::read(fd, text.data() + used, limit - used);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        used += static_cast<std::size_t>(got);
    }
    ::close(fd);
    text.resize(used);
    return text;
}

std::uint64_t saturatingProduct(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return a * b;
}

} // namespace

std::optional<LoadSource::Ticks> SystemLoadSource::cpuTicks() {
    // The all-processors line comes first; the rest of the file is not needed.
    const auto text = readSmallFile("/proc/stat", 4096);
    return text ? LoadProcParser::cpuTicks(*text) : std::nullopt;
}

std::optional<LoadSource::Memory> SystemLoadSource::memory() {
    const auto text = readSmallFile("/proc/meminfo", 16384);
    return text ? LoadProcParser::memory(*text) : std::nullopt;
}

std::optional<LoadSource::NetworkBytes> SystemLoadSource::networkBytes() {
    const auto text = readSmallFile("/proc/net/dev", 256 * 1024);
    return text ? LoadProcParser::networkBytes(*text, &SystemLoadSource::isPhysicalInterface)
                : std::nullopt;
}

std::optional<LoadSource::Disk> SystemLoadSource::disk() {
    struct statvfs info {};
    if (::statvfs("/", &info) != 0) {
        return std::nullopt;
    }
    const std::uint64_t unit = info.f_frsize ? info.f_frsize : info.f_bsize;
    if (info.f_blocks < 1) {
        return std::nullopt;
    }
    // The reserve is neither used nor available to an ordinary user, so the two need not add up
    // to the size.
    const auto used = info.f_blocks - std::min(info.f_bfree, info.f_blocks);
    return Disk{saturatingProduct(used, unit), saturatingProduct(info.f_bavail, unit)};
}

double SystemLoadSource::uptime() {
    timespec ts{};
    if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0) {
        return 0;
    }
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

bool SystemLoadSource::isPhysicalInterface(std::string_view name) {
    // Interface names are at most 15 bytes and never hold a slash; anything else is not one.
    if (name.empty() || name.size() > 15 || name == "." || name == ".." ||
        name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos) {
        return false;
    }
    std::string path = "/sys/class/net/";
    path.append(name);
    path.append("/device");
    return ::access(path.c_str(), F_OK) == 0;
}

} // namespace quillmere
