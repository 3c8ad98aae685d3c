#pragma once

#include <cstddef>
#include <cstdint>

namespace quillmere {

// The whole memory pages that lie inside a range of addresses: the system gives back and reports
// memory a page at a time, and a page the range shares with other memory must be left alone.
struct WholePages {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    // Zero, with an empty range, when the system does not tell its page size.
    std::size_t pageSize = 0;

    static WholePages inside(std::uintptr_t start, std::size_t length);
    std::size_t bytes() const { return end - begin; }
};

} // namespace quillmere
