#pragma once

// The shared header of every value of our CoreFoundation subset: its class and reference count.
#include "Platform/CoreFoundation/CFBase.h"

#include <atomic>

namespace quillmere::cf {

enum TypeID : CFTypeID {
    stringTypeID = 7,
    numberTypeID = 22,
    dateTypeID = 42,
    dataTypeID = 20,
    dictionaryTypeID = 18,
    notificationCenterTypeID = 50,
    runLoopTypeID = 43,
};

struct Class {
    CFTypeID typeID;
    void (*finalize)(void* object);                       // frees what the value owns, not itself
    bool (*equal)(const void* first, const void* second); // null: identity
    CFHashCode (*hash)(const void* object);               // null: address
};

// A count below zero marks an immortal value (constant strings, the local center).
constexpr long immortal = -1;

struct Object {
    const Class* type;
    std::atomic<long> references;
};

// A zeroed block of `size` bytes whose first member is an Object; null when memory is short.
void* allocateObject(const Class* type, size_t size);

inline CFHashCode hashBytes(const unsigned char* bytes, size_t length) {
    CFHashCode hash = 1469598103934665603ull;
    for (size_t i = 0; i < length; ++i) {
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    }
    return hash;
}

} // namespace quillmere::cf
