#pragma once

namespace quillmere {

// The C library's heap as the speech engine needs it. A model comes and goes in hundreds of
// megabytes of blocks of a few megabytes each; glibc raises its mapping threshold past every
// mapped block that is freed, after which such blocks come from the heap arenas and stay with
// the process when they are freed.
class ProcessHeap {
public:
    // Blocks of this size and larger get mappings of their own, given back as they are freed.
    static constexpr int mappedBlockBytes = 1024 * 1024;

    // Fixes the threshold at `mappedBlockBytes` for the rest of the process (a threshold that is
    // set stays put). Once per process; later calls do nothing.
    static void keepLargeBlocksMapped();
    // Gives the free pages of every arena back to the system.
    static void returnFreePages();
};

} // namespace quillmere
