/*
 * Boxes either a 64-bit integer or a double in a reference-counted value and converts between them
 * on the way in and out. Creation copies the caller's bytes according to the requested type.
 * Reading converts to the requested width and reports whether anything was lost. Equality and
 * hashing work on numeric value, so 3 and 3.0 are equal and hash alike.
 */
#include "Platform/CoreFoundation/CFNumber.h"
#include "Platform/CoreFoundation/CFRuntime.h"

#include <math.h>
#include <string.h>

// Only one of integer and real is meaningful, and isFloat says which.
struct __CFNumber {
    quillmere::cf::Object base;
    bool isFloat;
    int64_t integer;
    double real;
};

namespace {

using namespace quillmere;

bool numbersEqual(const void* first, const void* second) {
    const auto* a = static_cast<const __CFNumber*>(first);
    const auto* b = static_cast<const __CFNumber*>(second);
    // Two integers compare exactly. A mixed or float comparison goes through double, and two NaNs
    // count as equal, so a NaN key can be found again.
    if (!a->isFloat && !b->isFloat) {
        return a->integer == b->integer;
    }
    const double x = a->isFloat ? a->real : static_cast<double>(a->integer);
    const double y = b->isFloat ? b->real : static_cast<double>(b->integer);
    return x == y || (isnan(x) && isnan(y));
}

CFHashCode numberHash(const void* object) {
    const auto* number = static_cast<const __CFNumber*>(object);
    const double value = number->isFloat ? number->real : static_cast<double>(number->integer);
    // Whole values hash as the integer: a round trip through int64_t, not floor(), which clang
    // calls from libm where gcc inlines it, and this library links against libc alone.
    if (!number->isFloat ||
        (fabs(value) < 9.2e18 && static_cast<double>(static_cast<int64_t>(value)) == value)) {
        // The 9.2e18 bound keeps the cast within int64_t. For 3.0 the round trip yields 3, so it
        // hashes as 3, the same as the integer 3. A value such as 2.5 fails the test and falls
        // through to hashing its bytes.
        const int64_t whole = number->isFloat ? static_cast<int64_t>(value) : number->integer;
        return static_cast<CFHashCode>(whole);
    }
    unsigned char bytes[sizeof value];
    memcpy(bytes, &value, sizeof value);
    return cf::hashBytes(bytes, sizeof bytes);
}

const cf::Class numberClass = {cf::numberTypeID, nullptr, numbersEqual, numberHash};

enum class Kind { int32, int64, real, unsupported };

// Maps each supported type to one of three storage widths. Any type not listed in the switch gives
// unsupported.
Kind kindOf(CFNumberType type) {
    switch (type) {
    case kCFNumberSInt32Type:
    case kCFNumberIntType:
        return Kind::int32;
    case kCFNumberSInt64Type:
    case kCFNumberLongType:
    case kCFNumberLongLongType:
    case kCFNumberCFIndexType:
        return Kind::int64;
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
        return Kind::real;
    }
    return Kind::unsupported;
}

} // namespace

CFTypeID CFNumberGetTypeID(void) {
    return cf::numberTypeID;
}

CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType type, const void* value) {
    const Kind kind = kindOf(type);
    if (value == nullptr || kind == Kind::unsupported) {
        return nullptr;
    }
    auto* number = static_cast<__CFNumber*>(cf::allocateObject(&numberClass, sizeof(__CFNumber)));
    if (number == nullptr) {
        return nullptr;
    }
    // The integer cases leave isFloat false because allocateObject returns zeroed memory.
    switch (kind) {
    case Kind::int32: {
        // Copying through a local int32_t sign-extends the value, so -1 stored as int32 becomes -1
        // in the 64-bit field.
        int32_t v;
        memcpy(&v, value, sizeof v);
        number->integer = v;
        break;
    }
    case Kind::int64:
        memcpy(&number->integer, value, sizeof number->integer);
        break;
    case Kind::real:
        memcpy(&number->real, value, sizeof number->real);
        number->isFloat = true;
        break;
    case Kind::unsupported:
        break;
    }
    return number;
}

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* value) {
    const Kind kind = kindOf(type);
    if (number == nullptr || value == nullptr || kind == Kind::unsupported) {
        return false;
    }
    if (kind == Kind::real) {
        const double real = number->isFloat ? number->real : static_cast<double>(number->integer);
        memcpy(value, &real, sizeof real);
        // A double holds every integer up to 2^53 exactly. So 2^53 reads back as exact, while 2^53
        // + 1 reports false because the double it yields is rounded.
        constexpr int64_t exactLimit = int64_t{1} << 53;
        return number->isFloat || (number->integer <= exactLimit && number->integer >= -exactLimit);
    }
    int64_t whole;
    bool exact;
    if (number->isFloat) {
        const double real = number->real;
        // NaN and out-of-range doubles saturate to 0, INT64_MAX or INT64_MIN and report a loss.
        // In-range values truncate toward zero, so 2.7 gives 2 and false, while 4.0 gives 4 and
        // true.
        if (isnan(real)) {
            whole = 0;
            exact = false;
        } else if (real >= 9223372036854775807.0) {
            whole = INT64_MAX;
            exact = false;
        } else if (real < -9223372036854775808.0) {
            whole = INT64_MIN;
            exact = false;
        } else {
            whole = static_cast<int64_t>(real);
            exact = static_cast<double>(whole) == real;
        }
    } else {
        whole = number->integer;
        exact = true;
    }
    // Narrowing clamps to the int32 range, so the integer 5000000000 read as int32 yields
    // INT32_MAX and false.
    if (kind == Kind::int32) {
        int32_t narrow = static_cast<int32_t>(whole);
        if (whole > INT32_MAX) {
            narrow = INT32_MAX;
            exact = false;
        } else if (whole < INT32_MIN) {
            narrow = INT32_MIN;
            exact = false;
        }
        memcpy(value, &narrow, sizeof narrow);
    } else {
        memcpy(value, &whole, sizeof whole);
    }
    return exact;
}

Boolean CFNumberIsFloatType(CFNumberRef number) {
    return number != nullptr && number->isFloat;
}
