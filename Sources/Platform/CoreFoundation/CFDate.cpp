/*
 * A date holds a single CFAbsoluteTime. Equality compares that double exactly, and the hash covers
 * its raw bytes. The current time comes from the realtime clock, shifted from the Unix epoch to
 * the 2001 reference.
 */
#include "Platform/CoreFoundation/CFDate.h"
#include "Platform/CoreFoundation/CFRuntime.h"

#include <string.h>
#include <time.h>

struct __CFDate {
    quillmere::cf::Object base;
    CFAbsoluteTime at;
};

namespace {

using namespace quillmere;

bool datesEqual(const void* first, const void* second) {
    return static_cast<const __CFDate*>(first)->at == static_cast<const __CFDate*>(second)->at;
}

CFHashCode dateHash(const void* object) {
    const double at = static_cast<const __CFDate*>(object)->at;
    unsigned char bytes[sizeof at];
    // memcpy copies the double's bit pattern without breaking aliasing rules.
    memcpy(bytes, &at, sizeof at);
    return cf::hashBytes(bytes, sizeof bytes);
}

const cf::Class dateClass = {cf::dateTypeID, nullptr, datesEqual, dateHash};

} // namespace

CFAbsoluteTime CFAbsoluteTimeGetCurrent(void) {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // For example, a clock reading of 978307200 s and 500000000 ns yields 0.5.
    return static_cast<double>(now.tv_sec) - kCFAbsoluteTimeIntervalSince1970 +
           static_cast<double>(now.tv_nsec) / 1e9;
}

CFTypeID CFDateGetTypeID(void) {
    return cf::dateTypeID;
}

CFDateRef CFDateCreate(CFAllocatorRef, CFAbsoluteTime at) {
    auto* date = static_cast<__CFDate*>(cf::allocateObject(&dateClass, sizeof(__CFDate)));
    if (date != nullptr) {
        date->at = at;
    }
    return date;
}

CFAbsoluteTime CFDateGetAbsoluteTime(CFDateRef date) {
    // A null date reads as 0, which is the same as the reference moment itself.
    return date == nullptr ? 0 : date->at;
}
