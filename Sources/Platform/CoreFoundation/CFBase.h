#pragma once

// Our CoreFoundation subset: reference-counted, immutable-once-shared values with C linkage, the
// shapes the bridge library and the now-playing providers exchange.
#include <stddef.h>
#include <stdint.h>

#if defined(__cplusplus)
#define CF_EXTERN_C_BEGIN extern "C" {
#define CF_EXTERN_C_END }
#else
#define CF_EXTERN_C_BEGIN
#define CF_EXTERN_C_END
#endif

#define CF_EXPORT __attribute__((visibility("default")))

CF_EXTERN_C_BEGIN

typedef unsigned char Boolean;
typedef uint8_t UInt8;
typedef long CFIndex;
typedef unsigned long CFTypeID;
typedef unsigned long CFHashCode;
typedef const void* CFTypeRef;
typedef const struct __CFAllocator* CFAllocatorRef;

typedef struct {
    CFIndex location;
    CFIndex length;
} CFRange;

// Every value uses the C heap; the allocator argument exists for the familiar call shapes.
#define kCFAllocatorDefault ((CFAllocatorRef)0)

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Adds a reference; returns its argument. Null is ignored.
CF_EXPORT CFTypeRef CFRetain(CFTypeRef value);
// Drops a reference and frees the value with the last one. Null is ignored.
CF_EXPORT void CFRelease(CFTypeRef value);
CF_EXPORT CFIndex CFGetRetainCount(CFTypeRef value);
CF_EXPORT CFTypeID CFGetTypeID(CFTypeRef value);
// Values of the same type compare by content (strings by their characters, numbers by value).
CF_EXPORT Boolean CFEqual(CFTypeRef first, CFTypeRef second);
CF_EXPORT CFHashCode CFHash(CFTypeRef value);

CF_EXTERN_C_END
