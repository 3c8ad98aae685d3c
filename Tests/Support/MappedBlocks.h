#pragma once

#include <malloc.h>

#include <cstdlib>

namespace quillmere::test {

// Whether the C library gives a block of 20 MiB a mapping of its own right after one of 30 MiB
// was freed: yes once the mapping threshold is fixed below that, no while glibc still raises its
// threshold to the largest mapped block freed. The heap's free top is given back first, since a
// block that fits in it never gets a mapping. Call it with no other thread allocating.
inline bool largeBlocksStayMapped() {
    malloc_trim(0);
    void* volatile large = std::malloc(std::size_t(30) << 20);
    std::free(large);
    malloc_trim(0);
    const std::size_t before = mallinfo2().hblks;
    void* volatile block = std::malloc(std::size_t(20) << 20);
    const bool mapped = mallinfo2().hblks > before;
    std::free(block);
    return mapped;
}

} // namespace quillmere::test
