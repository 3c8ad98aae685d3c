#pragma once

namespace quillmere {

// The C library's heap as the program needs it. Large blocks come and go in megabytes: a large
// copy read on the clipboard's worker and kept until the main thread lets it go, a speech model
// loaded in blocks of a few megabytes each. glibc raises its mapping threshold past every mapped
// block that is freed, after which such blocks come from the heap arenas and stay with the
// process once freed, between smaller ones still in use.
class ProcessHeap {
public:
    // Blocks of this size and larger get mappings of their own, given back as they are freed.
    static constexpr int mappedBlockBytes = 1024 * 1024;

    // Fixes the threshold at `mappedBlockBytes` for the rest of the process (a threshold that is
    // set stays put). It governs every thread, so the program calls it once at start, before
    // anything allocates large blocks; later calls do nothing.
    static void keepLargeBlocksMapped();
    // Gives the free pages of every arena back to the system.
    static void returnFreePages();
};

} // namespace quillmere
