#pragma once

// The path of the file a descriptor has open, as the kernel tells it; empty where it does not.
// For the preloaded shims, which decide by the file whether a call goes through.
#include <cstddef>
#include <string>
#include <unistd.h>

inline std::string openFilePath(int descriptor) {
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    return length > 0 ? std::string(target, std::size_t(length)) : std::string();
}
