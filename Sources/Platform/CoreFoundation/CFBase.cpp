/*
 * Implements the reference counting, type query, equality and hashing that every value shares.
 * Each object begins with an Object header that points to its Class record. Creation starts the
 * count at 1, and the last CFRelease runs the type's finalize before freeing the memory. A
 * negative count marks an object that is never counted or freed. Equality and hashing go through
 * the type's callbacks and fall back to pointer identity.
 */
#include "Platform/CoreFoundation/CFBase.h"
#include "Platform/CoreFoundation/CFRuntime.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

namespace quillmere::cf {

// calloc zeroes the whole block, so every field after the header starts at zero or null. The size
// must cover the Object header at the front.
void* allocateObject(const Class* type, size_t size) {
    void* memory = calloc(1, size);
    if (memory == nullptr) {
        return nullptr;
    }
    auto* object = static_cast<Object*>(memory);
    object->type = type;
    // Relaxed ordering is enough because no other thread can see the object yet.
    object->references.store(1, std::memory_order_relaxed);
    return memory;
}

} // namespace quillmere::cf

using quillmere::cf::Object;

CFTypeRef CFRetain(CFTypeRef value) {
    if (value == nullptr) {
        return nullptr;
    }
    auto* object = const_cast<Object*>(static_cast<const Object*>(value));
    if (object->references.load(std::memory_order_relaxed) >= 0) {
        object->references.fetch_add(1, std::memory_order_relaxed);
    }
    return value;
}

void CFRelease(CFTypeRef value) {
    if (value == nullptr) {
        return;
    }
    auto* object = const_cast<Object*>(static_cast<const Object*>(value));
    if (object->references.load(std::memory_order_relaxed) < 0) {
        return;
    }
    // fetch_sub returns the previous count, so 1 means this was the last reference. acq_rel makes
    // other threads' earlier writes visible before finalize runs.
    if (object->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        if (object->type->finalize != nullptr) {
            object->type->finalize(object);
        }
        free(object);
    }
}

CFIndex CFGetRetainCount(CFTypeRef value) {
    if (value == nullptr) {
        return 0;
    }
    const long count =
        static_cast<const Object*>(value)->references.load(std::memory_order_relaxed);
    // Uncounted objects report LONG_MAX, so they never look close to being freed.
    return count < 0 ? LONG_MAX : count;
}

CFTypeID CFGetTypeID(CFTypeRef value) {
    return value == nullptr ? 0 : static_cast<const Object*>(value)->type->typeID;
}

Boolean CFEqual(CFTypeRef first, CFTypeRef second) {
    if (first == second) {
        return true;
    }
    if (first == nullptr || second == nullptr) {
        return false;
    }
    const auto* a = static_cast<const Object*>(first);
    const auto* b = static_cast<const Object*>(second);
    // Values of different types are never equal, even with the same content. A type without an
    // equal callback matches only itself, a case already caught above.
    if (a->type != b->type || a->type->equal == nullptr) {
        return false;
    }
    return a->type->equal(first, second);
}

CFHashCode CFHash(CFTypeRef value) {
    if (value == nullptr) {
        return 0;
    }
    const auto* object = static_cast<const Object*>(value);
    if (object->type->hash == nullptr) {
        // Hashing by address agrees with identity-only equality.
        return static_cast<CFHashCode>(reinterpret_cast<uintptr_t>(value));
    }
    return object->type->hash(value);
}
