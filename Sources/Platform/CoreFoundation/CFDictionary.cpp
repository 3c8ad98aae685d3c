/*
 * Stores entries unsorted in one growable array, each with its key hash cached. A lookup scans for
 * a matching hash and then compares by identity, or by CFEqual when keys are retained. The
 * callback pointers are never read: a non-null pointer only means keys or values are retained.
 * Dictionaries not made with CreateMutable refuse set and remove, and the finalizer releases
 * whatever the flags retained.
 */
#include "Platform/CoreFoundation/CFDictionary.h"
#include "Platform/CoreFoundation/CFRuntime.h"

#include <stdlib.h>
#include <string.h>

// The dictionaries here hold a handful of entries (a now-playing description), so entries sit in
// one array searched by hash and then by equality.
struct __CFDictionary {
    quillmere::cf::Object base;
    // Only CFDictionaryCreateMutable sets this. Otherwise calloc leaves it false, so Set and
    // Remove do nothing.
    bool mutableValue;
    bool retainsKeys;   // CF values: retained and compared by content
    bool retainsValues; // CF values: retained
    CFIndex count;
    CFIndex capacity;
    struct Entry {
        // Computed once at insert, so a scan does not rehash every entry.
        CFHashCode hash;
        const void* key;
        const void* value;
    } * entries;
};

// Only whether the pointer is non-null matters; the zeroed contents are never read.
const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {0};
const CFDictionaryKeyCallBacks kCFCopyStringDictionaryKeyCallBacks = {0};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {0};

namespace {

using namespace quillmere;

void finalizeDictionary(void* object) {
    auto* dictionary = static_cast<__CFDictionary*>(object);
    for (CFIndex i = 0; i < dictionary->count; ++i) {
        if (dictionary->retainsKeys) {
            CFRelease(dictionary->entries[i].key);
        }
        if (dictionary->retainsValues) {
            CFRelease(dictionary->entries[i].value);
        }
    }
    // The finalizer frees only the entries array. CFRelease frees the object itself afterwards.
    free(dictionary->entries);
}

// Because keys are unique, equal counts plus every key of a being found in b means both hold the
// same keys. Values are compared with CFEqual only when both sides retain values, and otherwise by
// pointer.
bool dictionariesEqual(const void* first, const void* second) {
    const auto* a = static_cast<const __CFDictionary*>(first);
    const auto* b = static_cast<const __CFDictionary*>(second);
    if (a->count != b->count) {
        return false;
    }
    for (CFIndex i = 0; i < a->count; ++i) {
        const void* other = CFDictionaryGetValue(b, a->entries[i].key);
        if (other == nullptr) {
            return false;
        }
        const bool same = a->retainsValues && b->retainsValues ? CFEqual(a->entries[i].value, other)
                                                               : a->entries[i].value == other;
        if (!same) {
            return false;
        }
    }
    return true;
}

CFHashCode dictionaryHash(const void* object) {
    // The hash is the count alone, which agrees with equality because equal dictionaries have
    // equal counts.
    return static_cast<CFHashCode>(static_cast<const __CFDictionary*>(object)->count);
}

const cf::Class dictionaryClass = {cf::dictionaryTypeID, finalizeDictionary, dictionariesEqual,
                                   dictionaryHash};

__CFDictionary* makeDictionary(CFIndex capacity, const CFDictionaryKeyCallBacks* keyCallBacks,
                               const CFDictionaryValueCallBacks* valueCallBacks) {
    auto* dictionary =
        static_cast<__CFDictionary*>(cf::allocateObject(&dictionaryClass, sizeof(__CFDictionary)));
    if (dictionary == nullptr) {
        return nullptr;
    }
    dictionary->retainsKeys = keyCallBacks != nullptr;
    dictionary->retainsValues = valueCallBacks != nullptr;
    // With capacity 0, entries stays null and the first store grows it.
    if (capacity > 0) {
        dictionary->entries =
            static_cast<__CFDictionary::Entry*>(calloc(capacity, sizeof(__CFDictionary::Entry)));
        if (dictionary->entries == nullptr) {
            // Nothing is owned yet, so a plain free is enough.
            free(dictionary);
            return nullptr;
        }
        dictionary->capacity = capacity;
    }
    return dictionary;
}

CFHashCode keyHash(const __CFDictionary* dictionary, const void* key) {
    // Unretained keys hash by address, and indexOf then matches them only by identity.
    return dictionary->retainsKeys ? CFHash(key)
                                   : static_cast<CFHashCode>(reinterpret_cast<uintptr_t>(key));
}

CFIndex indexOf(const __CFDictionary* dictionary, const void* key) {
    // A null key is never found.
    if (dictionary == nullptr || key == nullptr) {
        return -1;
    }
    const CFHashCode hash = keyHash(dictionary, key);
    for (CFIndex i = 0; i < dictionary->count; ++i) {
        const auto& entry = dictionary->entries[i];
        if (entry.hash != hash) {
            continue;
        }
        if (entry.key == key || (dictionary->retainsKeys && CFEqual(entry.key, key))) {
            return i;
        }
    }
    return -1;
}

bool store(__CFDictionary* dictionary, const void* key, const void* value) {
    const CFIndex found = indexOf(dictionary, key);
    // The new value is retained before the old one is released. Storing the same value held only
    // here goes from 1 to 2 to 1 references, never through 0.
    if (dictionary->retainsValues) {
        CFRetain(value);
    }
    if (found >= 0) {
        auto& entry = dictionary->entries[found];
        if (dictionary->retainsValues) {
            CFRelease(entry.value);
        }
        entry.value = value;
        return true;
    }
    if (dictionary->count == dictionary->capacity) {
        // A capacity below 4 grows to 8, and after that it doubles (0→8, 8→16).
        const CFIndex grown = dictionary->capacity < 4 ? 8 : dictionary->capacity * 2;
        auto* entries = static_cast<__CFDictionary::Entry*>(
            realloc(dictionary->entries, grown * sizeof(__CFDictionary::Entry)));
        if (entries == nullptr) {
            if (dictionary->retainsValues) {
                // This drops the reference taken above. The key has not been retained yet.
                CFRelease(value);
            }
            return false;
        }
        dictionary->entries = entries;
        dictionary->capacity = grown;
    }
    // Only new entries retain their key; a replaced value keeps the existing key.
    if (dictionary->retainsKeys) {
        CFRetain(key);
    }
    dictionary->entries[dictionary->count++] = {keyHash(dictionary, key), key, value};
    return true;
}

} // namespace

CFTypeID CFDictionaryGetTypeID(void) {
    return cf::dictionaryTypeID;
}

CFDictionaryRef CFDictionaryCreate(CFAllocatorRef, const void** keys, const void** values,
                                   CFIndex count, const CFDictionaryKeyCallBacks* keyCallBacks,
                                   const CFDictionaryValueCallBacks* valueCallBacks) {
    if (count < 0 || (count > 0 && (keys == nullptr || values == nullptr))) {
        return nullptr;
    }
    __CFDictionary* dictionary = makeDictionary(count, keyCallBacks, valueCallBacks);
    if (dictionary == nullptr) {
        return nullptr;
    }
    for (CFIndex i = 0; i < count; ++i) {
        if (keys[i] == nullptr || values[i] == nullptr || !store(dictionary, keys[i], values[i])) {
            // The finalizer releases the entries stored so far.
            CFRelease(dictionary);
            return nullptr;
        }
    }
    return dictionary;
}

CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex capacity,
                                                 const CFDictionaryKeyCallBacks* keyCallBacks,
                                                 const CFDictionaryValueCallBacks* valueCallBacks) {
    __CFDictionary* dictionary =
        makeDictionary(capacity > 0 ? capacity : 0, keyCallBacks, valueCallBacks);
    if (dictionary != nullptr) {
        dictionary->mutableValue = true;
    }
    return dictionary;
}

CFDictionaryRef CFDictionaryCreateCopy(CFAllocatorRef, CFDictionaryRef source) {
    if (source == nullptr) {
        return nullptr;
    }
    // The copy keeps the source's retain choices and is immutable. Its array is sized to the
    // source's count, so store never needs to grow it.
    __CFDictionary* copy = makeDictionary(
        source->count, source->retainsKeys ? &kCFTypeDictionaryKeyCallBacks : nullptr,
        source->retainsValues ? &kCFTypeDictionaryValueCallBacks : nullptr);
    if (copy == nullptr) {
        return nullptr;
    }
    for (CFIndex i = 0; i < source->count; ++i) {
        store(copy, source->entries[i].key, source->entries[i].value);
    }
    return copy;
}

CFIndex CFDictionaryGetCount(CFDictionaryRef dictionary) {
    return dictionary == nullptr ? 0 : dictionary->count;
}

const void* CFDictionaryGetValue(CFDictionaryRef dictionary, const void* key) {
    const CFIndex found = indexOf(dictionary, key);
    // The value is borrowed: no extra reference is taken.
    return found < 0 ? nullptr : dictionary->entries[found].value;
}

Boolean CFDictionaryContainsKey(CFDictionaryRef dictionary, const void* key) {
    return indexOf(dictionary, key) >= 0;
}

void CFDictionarySetValue(CFMutableDictionaryRef dictionary, const void* key, const void* value) {
    if (dictionary == nullptr || !dictionary->mutableValue || key == nullptr || value == nullptr) {
        return;
    }
    store(dictionary, key, value);
}

void CFDictionaryRemoveValue(CFMutableDictionaryRef dictionary, const void* key) {
    if (dictionary == nullptr || !dictionary->mutableValue) {
        return;
    }
    const CFIndex found = indexOf(dictionary, key);
    if (found < 0) {
        return;
    }
    const auto entry = dictionary->entries[found];
    // Later entries shift down to keep their order. With count 5 and found 1, three entries move.
    memmove(&dictionary->entries[found], &dictionary->entries[found + 1],
            (dictionary->count - found - 1) * sizeof(__CFDictionary::Entry));
    --dictionary->count;
    // The references are released only after the entry has left the array.
    if (dictionary->retainsKeys) {
        CFRelease(entry.key);
    }
    if (dictionary->retainsValues) {
        CFRelease(entry.value);
    }
}
