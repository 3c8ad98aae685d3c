/*
 * Stores text as validated UTF-8 with a trailing zero and caches its UTF-16 length and whether it
 * is pure ASCII. Every constructor goes through makeString, which checks the bytes and the
 * encoding before allocating one block for header and text together. Equality and hashing work on
 * the raw bytes. Constant strings are interned in a mutex-guarded hash table and marked immortal.
 */
#include "Platform/CoreFoundation/CFString.h"
#include "Platform/CoreFoundation/CFRuntime.h"
#include "Platform/Runtime/Mutex.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

// Allocated as one block sized to the text, so bytes runs past its declared single element.
struct __CFString {
    quillmere::cf::Object base;
    CFIndex byteLength;  // UTF-8 bytes, without the terminator
    CFIndex utf16Length; // UTF-16 code units
    bool ascii;
    char bytes[1]; // byteLength bytes and a terminating zero
};

namespace {

using namespace quillmere;

// Compares byte for byte with no normalisation, so two differently composed forms of the same
// character are unequal.
bool stringsEqual(const void* first, const void* second) {
    const auto* a = static_cast<const __CFString*>(first);
    const auto* b = static_cast<const __CFString*>(second);
    return a->byteLength == b->byteLength && memcmp(a->bytes, b->bytes, a->byteLength) == 0;
}

CFHashCode stringHash(const void* object) {
    const auto* text = static_cast<const __CFString*>(object);
    return cf::hashBytes(reinterpret_cast<const unsigned char*>(text->bytes), text->byteLength);
}

const cf::Class stringClass = {cf::stringTypeID, nullptr, stringsEqual, stringHash};

// Counts the UTF-16 units of well-formed UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF); -1 when the bytes are not well formed.
CFIndex utf16LengthOf(const unsigned char* bytes, CFIndex length, bool* ascii) {
    CFIndex units = 0;
    *ascii = true;
    CFIndex i = 0;
    while (i < length) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            ++units;
            continue;
        }
        *ascii = false;
        int extra;
        unsigned int codePoint;
        // The lead byte fixes how many continuation bytes follow and supplies the top bits of the
        // code point. Leads C0 and C1 are refused because they could only begin overlong two-byte
        // forms, and leads from F5 up are refused because they would start past U+10FFFF.
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
            codePoint = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            codePoint = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            codePoint = lead & 0x07;
        } else {
            return -1;
        }
        // The whole sequence must fit. When i + extra equals length, the last continuation byte
        // would lie past the end.
        if (i + extra >= length) {
            return -1;
        }
        for (int k = 1; k <= extra; ++k) {
            const unsigned char next = bytes[i + k];
            if ((next & 0xC0) != 0x80) {
                return -1;
            }
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // smallest[extra] is the least code point that needs that many continuation bytes. For
        // example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9, which passes and counts one unit. F0 9F
        // 98 80 gives 0x1F600, which counts two units as a surrogate pair.
        const unsigned int smallest[] = {0, 0x80, 0x800, 0x10000};
        if (codePoint < smallest[extra] || codePoint > 0x10FFFF ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
            return -1;
        }
        units += codePoint >= 0x10000 ? 2 : 1;
        i += extra + 1;
    }
    return units;
}

__CFString* makeString(const UInt8* bytes, CFIndex length, CFStringEncoding encoding) {
    // A null pointer is accepted only with length zero, which gives the empty string.
    if (length < 0 || (bytes == nullptr && length > 0)) {
        return nullptr;
    }
    bool ascii = false;
    const CFIndex units = utf16LengthOf(bytes, length, &ascii);
    if (units < 0) {
        return nullptr;
    }
    // The bytes are validated as UTF-8 whatever encoding is requested. ASCII then also requires
    // that no byte was 0x80 or above, and any other encoding is refused.
    if (encoding == kCFStringEncodingASCII) {
        if (!ascii) {
            return nullptr;
        }
    } else if (encoding != kCFStringEncodingUTF8) {
        return nullptr;
    }
    // One allocation holds the header, the text and its terminator, and allocateObject zeroes it.
    auto* text = static_cast<__CFString*>(
        cf::allocateObject(&stringClass, offsetof(__CFString, bytes) + length + 1));
    if (text == nullptr) {
        return nullptr;
    }
    if (length > 0) {
        memcpy(text->bytes, bytes, length);
    }
    text->bytes[length] = '\0';
    text->byteLength = length;
    text->utf16Length = units;
    text->ascii = ascii;
    return text;
}

// Interned constant strings, kept for the life of the process.
struct ConstantEntry {
    __CFString* text;
    ConstantEntry* next;
};

constexpr size_t constantBuckets = 256;
ConstantEntry* constantTable[constantBuckets];
Mutex constantLock;

} // namespace

CFTypeID CFStringGetTypeID(void) {
    return cf::stringTypeID;
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* text, CFStringEncoding encoding) {
    if (text == nullptr) {
        return nullptr;
    }
    return makeString(reinterpret_cast<const UInt8*>(text), static_cast<CFIndex>(strlen(text)),
                      encoding);
}

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8* bytes, CFIndex length,
                                    CFStringEncoding encoding, Boolean) {
    // The allocator and the external-representation flag are not used.
    return makeString(bytes, length, encoding);
}

CFIndex CFStringGetLength(CFStringRef text) {
    // A null string has length 0.
    return text == nullptr ? 0 : text->utf16Length;
}

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding) {
    if (length < 0) {
        return -1;
    }
    switch (encoding) {
    case kCFStringEncodingUTF8:
        // Each UTF-16 unit takes at most three UTF-8 bytes (a surrogate pair, two units, takes
        // four), so 10 units need at most 30 bytes. A length whose triple would overflow gives -1.
        return length > LONG_MAX / 3 ? -1 : length * 3;
    case kCFStringEncodingASCII:
        return length;
    default:
        return -1;
    }
}

Boolean CFStringGetCString(CFStringRef text, char* buffer, CFIndex bufferSize,
                           CFStringEncoding encoding) {
    // The buffer must be larger than byteLength to hold the terminator, so "abc" needs a
    // bufferSize of at least 4.
    if (text == nullptr || buffer == nullptr || bufferSize <= text->byteLength) {
        return false;
    }
    if (encoding == kCFStringEncodingASCII ? !text->ascii : encoding != kCFStringEncodingUTF8) {
        return false;
    }
    memcpy(buffer, text->bytes, text->byteLength + 1);
    return true;
}

const char* CFStringGetCStringPtr(CFStringRef text, CFStringEncoding encoding) {
    if (text == nullptr) {
        return nullptr;
    }
    // Every stored string is valid UTF-8, so a UTF-8 request always gets the stored bytes. An
    // ASCII request gets them only when the text is pure ASCII.
    if (encoding == kCFStringEncodingUTF8 || (encoding == kCFStringEncodingASCII && text->ascii)) {
        return text->bytes;
    }
    return nullptr;
}

CFStringRef __CFStringMakeConstantString(const char* text) {
    if (text == nullptr) {
        return nullptr;
    }
    const size_t length = strlen(text);
    const CFHashCode hash = cf::hashBytes(reinterpret_cast<const unsigned char*>(text), length);
    MutexLocker locker(constantLock);
    // The bucket is the byte hash modulo 256. The same text is found again here, so each distinct
    // literal yields one pointer.
    ConstantEntry*& head = constantTable[hash % constantBuckets];
    for (ConstantEntry* entry = head; entry != nullptr; entry = entry->next) {
        if (static_cast<size_t>(entry->text->byteLength) == length &&
            memcmp(entry->text->bytes, text, length) == 0) {
            return entry->text;
        }
    }
    // The string is created while the lock is still held, so two threads interning the same text
    // end up with a single entry.
    __CFString* made = makeString(reinterpret_cast<const UInt8*>(text),
                                  static_cast<CFIndex>(length), kCFStringEncodingUTF8);
    auto* entry = static_cast<ConstantEntry*>(malloc(sizeof(ConstantEntry)));
    // free ignores a null pointer, so whichever allocation succeeded is released and nothing is
    // added to the table.
    if (made == nullptr || entry == nullptr) {
        free(made);
        free(entry);
        return nullptr;
    }
    // A negative count marks the value immortal in the runtime's scheme, so the pointer kept in
    // the table stays valid for the life of the process.
    made->base.references.store(cf::immortal, std::memory_order_relaxed);
    entry->text = made;
    entry->next = head;
    head = entry;
    return made;
}
