#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class QBackingStore;

namespace quillmere {

// Gives the system back the whole memory pages of a buffer that hold nothing but zeros. They
// read as zeros again afterwards and are made anew by the first write, so what the buffer holds
// does not change. A window's backing store is such a buffer: where the collapsed notch draws
// nothing its pixels are fully transparent, which is all zeros, yet every opening paints there
// and the pages would otherwise stay with the program while it idles.
class BlankPages {
public:
    // The bytes given back. Only pages wholly inside the buffer are looked at, and of those only
    // the ones in memory, so nothing is made by looking. What is given back is remembered.
    std::size_t giveBack(unsigned char* data, std::size_t size);
    // The same for a window's backing store, when it is an image in the program's memory.
    std::size_t giveBack(QBackingStore& store);
    // Makes the pages given back since the last call again, in one call: painted into one by
    // one, each would cost a page fault, which takes several microseconds in a virtual machine.
    // Their bytes stay zeros.
    void takeBack();
    // The same for a window's backing store: nothing when its image is no longer the one given
    // back from, which then made its own pages.
    void takeBack(QBackingStore& store);

    // The bytes of the buffer's whole pages that are in memory now.
    static std::size_t resident(const unsigned char* data, std::size_t size);

private:
    struct Run {
        std::uintptr_t start;
        std::size_t size;
    };
    std::vector<Run> given_;
    Run image_{0, 0};
};

} // namespace quillmere
