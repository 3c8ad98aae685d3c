/*
 * Rounds an address range inward to whole page boundaries.
 */
#include "NotchUI/WholePages.h"

#include <unistd.h>

#include <algorithm>

namespace quillmere {

WholePages WholePages::inside(std::uintptr_t start, std::size_t length) {
    const long pageSize = sysconf(_SC_PAGESIZE);
    WholePages out;
    if (pageSize <= 0 || start == 0) {
        return out;
    }
    out.pageSize = static_cast<std::size_t>(pageSize);
    // With 4096-byte pages, start 5000 and length 10000, begin rounds up to 8192 and end down to
    // 12288, giving one page. For a range inside a single page, `max` keeps end at begin.
    out.begin = (start + out.pageSize - 1) / out.pageSize * out.pageSize;
    out.end = std::max(out.begin, (start + length) / out.pageSize * out.pageSize);
    return out;
}

} // namespace quillmere
