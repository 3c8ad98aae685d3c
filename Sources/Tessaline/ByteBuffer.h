#pragma once

// A growable byte buffer on the C heap (the bridge links without the C++ runtime library). When
// memory runs out the buffer remembers it, so a half-built line is never written.
#include <stddef.h>
#include <stdint.h>

namespace quillmere {

class ByteBuffer {
public:
    ByteBuffer() = default;
    ~ByteBuffer();
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    void append(const void* bytes, size_t count);
    void append(const char* text);
    void append(char byte) { append(&byte, 1); }
    // Room for `count` more bytes at the end, to be filled and then committed; null when memory
    // ran out.
    char* reserve(size_t count);
    void commit(size_t count) { size_ += count; }

    // Empties the buffer; keeps its memory unless it grew past `keepAtMost` bytes.
    void clear(size_t keepAtMost);

    const char* data() const { return data_; }
    size_t size() const { return size_; }
    bool failed() const { return failed_; }

private:
    char* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    bool failed_ = false;
};

} // namespace quillmere
