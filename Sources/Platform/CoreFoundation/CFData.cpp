/*
 * An immutable byte buffer stored inline after the object header. Creation copies the caller's
 * bytes into one allocation, so there is no finalizer and the bytes are freed with the object.
 * Equality compares length and then bytes. The hash samples at most the first 256 bytes and mixes
 * in the length.
 */
#include "Platform/CoreFoundation/CFData.h"
#include "Platform/CoreFoundation/CFRuntime.h"

#include <string.h>

struct __CFData {
    quillmere::cf::Object base;
    CFIndex length;
    // The bytes run past the declared single element: the allocation is sized offsetof(bytes) +
    // length.
    UInt8 bytes[1];
};

namespace {

using namespace quillmere;

bool dataEqual(const void* first, const void* second) {
    const auto* a = static_cast<const __CFData*>(first);
    const auto* b = static_cast<const __CFData*>(second);
    // The lengths are checked first, so memcmp only runs over a length both buffers have.
    return a->length == b->length && memcmp(a->bytes, b->bytes, a->length) == 0;
}

CFHashCode dataHash(const void* object) {
    const auto* data = static_cast<const __CFData*>(object);
    // Enough of the bytes to tell buffers apart without reading megabytes for a hash.
    const size_t sampled = data->length < 256 ? data->length : 256;
    // Two 1000-byte buffers that differ only after byte 256 hash the same, and dataEqual still
    // tells them apart.
    return cf::hashBytes(data->bytes, sampled) ^ static_cast<CFHashCode>(data->length);
}

const cf::Class dataClass = {cf::dataTypeID, nullptr, dataEqual, dataHash};

} // namespace

CFTypeID CFDataGetTypeID(void) {
    return cf::dataTypeID;
}

CFDataRef CFDataCreate(CFAllocatorRef, const UInt8* bytes, CFIndex length) {
    // Null bytes are accepted only together with a zero length.
    if (length < 0 || (bytes == nullptr && length > 0)) {
        return nullptr;
    }
    auto* data = static_cast<__CFData*>(
        cf::allocateObject(&dataClass, offsetof(__CFData, bytes) + static_cast<size_t>(length)));
    if (data == nullptr) {
        return nullptr;
    }
    data->length = length;
    if (length > 0) {
        memcpy(data->bytes, bytes, static_cast<size_t>(length));
    }
    return data;
}

CFIndex CFDataGetLength(CFDataRef data) {
    return data == nullptr ? 0 : data->length;
}

const UInt8* CFDataGetBytePtr(CFDataRef data) {
    return data == nullptr ? nullptr : data->bytes;
}
