/*
 * Keeps bytes in one realloc'd block that doubles as it grows; reserve and commit let callers
 * write in place, and a failed growth sticks until clear.
 */
#include "Tessaline/ByteBuffer.h"

#include <stdlib.h>
#include <string.h>

namespace quillmere {

ByteBuffer::~ByteBuffer() {
    free(data_);
}

char* ByteBuffer::reserve(size_t count) {
    if (failed_) {
        return nullptr;
    }
    // Growth starts at 256 and doubles: with size 200 and capacity 256, reserving 100 needs 512; a
    // doubling that would overflow fails instead.
    if (count > capacity_ - size_) {
        size_t grown = capacity_ < 256 ? 256 : capacity_;
        while (grown - size_ < count) {
            if (grown > SIZE_MAX / 2) {
                failed_ = true;
                return nullptr;
            }
            grown *= 2;
        }
        char* moved = static_cast<char*>(realloc(data_, grown));
        if (moved == nullptr) {
            failed_ = true;
            return nullptr;
        }
        data_ = moved;
        capacity_ = grown;
    }
    return data_ + size_;
}

void ByteBuffer::append(const void* bytes, size_t count) {
    char* room = reserve(count);
    if (room != nullptr && count > 0) {
        memcpy(room, bytes, count);
        size_ += count;
    }
}

void ByteBuffer::append(const char* text) {
    append(text, strlen(text));
}

// Also resets the failed flag, so the next line starts fresh.
void ByteBuffer::clear(size_t keepAtMost) {
    size_ = 0;
    failed_ = false;
    if (capacity_ > keepAtMost) {
        free(data_);
        data_ = nullptr;
        capacity_ = 0;
    }
}

} // namespace quillmere
