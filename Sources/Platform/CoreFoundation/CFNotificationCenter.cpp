/*
 * Keeps a process-wide table of observer registrations behind one mutex and delivers each post to
 * the matching entries on the posting thread. Adding appends an entry and grows the array by
 * doubling. Removal compacts the array in place. Posting copies the matching entries while holding
 * the lock, then calls them after the lock is released. Each entry retains its name until it is
 * removed.
 */
#include "Platform/CoreFoundation/CFNotificationCenter.h"
#include "Platform/CoreFoundation/CFRuntime.h"
#include "Platform/Runtime/Mutex.h"

#include <stdlib.h>

namespace {

// One observer registration. Duplicates are kept as separate entries, so adding the same observer
// twice makes each post reach it twice.
struct Registration {
    const void* observer;
    CFNotificationCallback callback;
    CFStringRef name; // retained; null observes every name
    const void* object;
};

} // namespace

struct __CFNotificationCenter {
    quillmere::cf::Object base;
    quillmere::Mutex lock;
    Registration* registrations;
    CFIndex count;
    CFIndex capacity;
};

namespace {

using namespace quillmere;

// The class has no finalizer, equality or hash, so the center is compared by identity and never
// freed.
const cf::Class centerClass = {cf::notificationCenterTypeID, nullptr, nullptr, nullptr};

// Immortal and statically initialised, so observers can be added from any thread at any time.
__CFNotificationCenter localCenter = {{&centerClass, cf::immortal}, {}, nullptr, 0, 0};

bool sameName(CFStringRef registered, CFStringRef name) {
    return registered == nullptr || CFEqual(registered, name);
}

// Compacts in place and keeps the surviving entries in their original order. With everyName set,
// only the observer has to match. Otherwise a null name or a null object acts as a wildcard, so
// removing (obs, null, null) drops every registration of obs.
void removeMatching(__CFNotificationCenter* center, const void* observer, CFStringRef name,
                    const void* object, bool everyName) {
    MutexLocker locker(center->lock);
    CFIndex kept = 0;
    for (CFIndex i = 0; i < center->count; ++i) {
        Registration& entry = center->registrations[i];
        const bool matches = entry.observer == observer &&
                             (everyName || name == nullptr || CFEqual(entry.name, name)) &&
                             (everyName || object == nullptr || entry.object == object);
        if (matches) {
            CFRelease(entry.name);
        } else {
            center->registrations[kept++] = entry;
        }
    }
    center->count = kept;
}

} // namespace

CFNotificationCenterRef CFNotificationCenterGetLocalCenter(void) {
    return &localCenter;
}

void CFNotificationCenterAddObserver(CFNotificationCenterRef center, const void* observer,
                                     CFNotificationCallback callback, CFStringRef name,
                                     const void* object, CFNotificationSuspensionBehavior) {
    // A null callback is refused because posting calls every matching callback without checking
    // it.
    if (center == nullptr || callback == nullptr) {
        return;
    }
    MutexLocker locker(center->lock);
    // Capacity grows 0, 8, 16, 32 and so on. If realloc fails, the old array stays valid and the
    // new registration is dropped without notice.
    if (center->count == center->capacity) {
        const CFIndex grown = center->capacity == 0 ? 8 : center->capacity * 2;
        auto* grownEntries = static_cast<Registration*>(
            realloc(center->registrations, grown * sizeof(Registration)));
        if (grownEntries == nullptr) {
            return;
        }
        center->registrations = grownEntries;
        center->capacity = grown;
    }
    center->registrations[center->count++] = {observer, callback,
                                              static_cast<CFStringRef>(CFRetain(name)), object};
}

void CFNotificationCenterRemoveObserver(CFNotificationCenterRef center, const void* observer,
                                        CFNotificationName name, const void* object) {
    if (center != nullptr) {
        removeMatching(center, observer, name, object, false);
    }
}

void CFNotificationCenterRemoveEveryObserver(CFNotificationCenterRef center, const void* observer) {
    if (center != nullptr) {
        removeMatching(center, observer, nullptr, nullptr, true);
    }
}

void CFNotificationCenterPostNotification(CFNotificationCenterRef center, CFNotificationName name,
                                          const void* object, CFDictionaryRef userInfo, Boolean) {
    if (center == nullptr || name == nullptr) {
        return;
    }
    // The callbacks run outside the lock, so that they may add or remove observers themselves.
    Registration* matched = nullptr;
    CFIndex matchedCount = 0;
    {
        MutexLocker locker(center->lock);
        // Returning here also avoids a zero-byte malloc when nothing is registered.
        if (center->count == 0) {
            return;
        }
        // The buffer is sized for the worst case, where every registration matches.
        matched = static_cast<Registration*>(malloc(center->count * sizeof(Registration)));
        if (matched == nullptr) {
            return;
        }
        for (CFIndex i = 0; i < center->count; ++i) {
            const Registration& entry = center->registrations[i];
            // A registration with a null object accepts any sender. One with an object matches
            // only posts from that exact pointer.
            if (sameName(entry.name, name) && (entry.object == nullptr || entry.object == object)) {
                matched[matchedCount++] = entry;
            }
        }
    }
    // Delivery works from this snapshot. An observer removed after the lock was dropped, by
    // another thread or by an earlier callback in this loop, may still be called once for this
    // post.
    for (CFIndex i = 0; i < matchedCount; ++i) {
        matched[i].callback(center, const_cast<void*>(matched[i].observer), name, object, userInfo);
    }
    free(matched);
}
