#pragma once

#include "Platform/CoreFoundation/CFBase.h"

CF_EXTERN_C_BEGIN

typedef const struct __CFString* CFStringRef;
typedef uint32_t CFStringEncoding;

#define kCFStringEncodingASCII ((CFStringEncoding)0x0600)
#define kCFStringEncodingUTF8 ((CFStringEncoding)0x08000100)

CF_EXPORT CFTypeID CFStringGetTypeID(void);

// Null when the bytes are not valid in the encoding (UTF-8 or ASCII).
CF_EXPORT CFStringRef CFStringCreateWithCString(CFAllocatorRef allocator, const char* text,
                                                CFStringEncoding encoding);
CF_EXPORT CFStringRef CFStringCreateWithBytes(CFAllocatorRef allocator, const UInt8* bytes,
                                              CFIndex length, CFStringEncoding encoding,
                                              Boolean isExternalRepresentation);
// Length in UTF-16 code units.
CF_EXPORT CFIndex CFStringGetLength(CFStringRef text);
// The most bytes that `length` UTF-16 units can take in the encoding, without the terminator;
// -1 for an unknown encoding.
CF_EXPORT CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding);
// Copies the text and a terminating zero; false when it does not fit or cannot be represented.
CF_EXPORT Boolean CFStringGetCString(CFStringRef text, char* buffer, CFIndex bufferSize,
                                     CFStringEncoding encoding);
// The text's own zero-terminated bytes when they are already in the encoding, else null.
CF_EXPORT const char* CFStringGetCStringPtr(CFStringRef text, CFStringEncoding encoding);

// An interned string that lives as long as the process; CFSTR("...") names one.
CF_EXPORT CFStringRef __CFStringMakeConstantString(const char* text);
#define CFSTR(text) __CFStringMakeConstantString("" text "")

CF_EXTERN_C_END
