#pragma once

#include <QtGlobal>

namespace quillmere::test {

// The two ends of a store's last write at the program's end while the disk refused its writes:
// still refused (the loss is told once) or written at last (nothing is told).
struct LastWriteCase {
    const char* name;
    bool lastWriteWorks;
    qsizetype told;
};
inline constexpr LastWriteCase lastWriteCases[] = {{"still refused", false, 1},
                                                   {"written at last", true, 0}};

} // namespace quillmere::test
