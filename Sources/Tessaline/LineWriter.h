#pragma once

// Writes the bridge's output lines. Snapshots answer on a concurrent queue, and an answer that
// comes after its snapshot stopped waiting can be written while the next one is: every line is
// therefore built and written whole under one lock, together with the update of the artwork key
// it depends on, and flushed at once so that it reaches the pipe as one piece.
#include "Platform/CoreFoundation/CoreFoundation.h"
#include "Platform/Runtime/Mutex.h"
#include "Tessaline/ByteBuffer.h"

#include <stdio.h>

namespace quillmere {

class LineWriter {
public:
    explicit LineWriter(FILE* output);

    void write_ready();
    // `reason` is one of the fixed words "dlopen" and "symbols".
    void write_error(const char* reason);
    // A track line for a non-empty dictionary, else an idle line.
    void write_snapshot(CFDictionaryRef info, int32_t pid, bool playing);

    // Flushes and keeps the lock for good, so that nothing more is written: the process ends next.
    void close_for_exit();

    uint64_t last_artwork_hash() const { return last_artwork_hash_; }

private:
    void build_track(CFDictionaryRef info, int32_t pid, bool playing);
    void append_string_field(CFDictionaryRef info, CFStringRef key, const char* name);
    void append_number_field(CFDictionaryRef info, CFStringRef key, const char* name);
    void write_line(const char* line);
    void flush_buffer();

    FILE* output_;
    Mutex lock_;
    ByteBuffer line_;
    // Change key of the artwork last written in full; 0 when the last line carried none.
    uint64_t last_artwork_hash_ = 0;
};

} // namespace quillmere
