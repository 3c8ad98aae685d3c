#pragma once

#include <stddef.h>
#include <stdint.h>

namespace quillmere {

// The change key of an artwork: 64-bit FNV-1a over all of its bytes.
inline uint64_t artworkHash(const unsigned char* bytes, size_t count) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < count; ++i) {
        hash ^= bytes[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

} // namespace quillmere
