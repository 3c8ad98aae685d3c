/*
 * Checks the CoreFoundation behaviour the other tests depend on. Strings convert between UTF-8 and
 * UTF-16 units and refuse malformed input, and numbers report lossy conversions. Dictionaries look
 * up by key content and retain what they hold, type ids differ by kind, and absolute time has its
 * usual offset from Unix time. The local notification center filters by name and sender, and a run
 * loop can be stopped from another thread. Owned ties a created value to a scope, and makeString
 * builds strings from raw bytes so invalid sequences can be fed in.
 */
#include "Platform/CoreFoundation/CoreFoundation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Releases a CF value at the end of a scope.
struct Owned {
    // Takes over one reference, which is released once when the scope ends.
    explicit Owned(CFTypeRef value) : value(value) {}
    ~Owned() { CFRelease(value); }
    CFTypeRef value;
};

// Decodes the bytes as UTF-8 without treating them as an external representation. The caller owns
// the result, and malformed input yields null.
CFStringRef makeString(const std::string& bytes) {
    return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(bytes.data()),
                                   static_cast<CFIndex>(bytes.size()), kCFStringEncodingUTF8,
                                   false);
}

TEST(CoreFoundationString, CountsUtf16UnitsAndRoundTripsUtf8) {
    struct Case {
        std::string bytes;
        CFIndex units;
    };
    const Case cases[] = {
        {"", 0},
        {"Halo", 4},
        {"Привет", 6},           // two bytes each, one unit each
        {"\xE2\x82\xAC", 1},     // euro sign: three bytes
        {"\xF0\x9F\x8E\xB5", 2}, // a note beyond the BMP: a surrogate pair
        {std::string("a\0b", 3), 3},
    };
    for (const Case& c : cases) {
        CFStringRef text = makeString(c.bytes);
        Owned owner(text);
        ASSERT_NE(text, nullptr) << c.bytes;
        // Lengths count UTF-16 code units, so a character beyond the BMP counts twice.
        EXPECT_EQ(CFStringGetLength(text), c.units) << c.bytes;
        // An upper bound on the UTF-8 bytes for that many units, so it is at least the input size;
        // the extra byte holds the terminator.
        const CFIndex size =
            CFStringGetMaximumSizeForEncoding(CFStringGetLength(text), kCFStringEncodingUTF8);
        EXPECT_GE(size, static_cast<CFIndex>(c.bytes.size())) << c.bytes;
        std::vector<char> buffer(static_cast<size_t>(size) + 1);
        ASSERT_TRUE(CFStringGetCString(text, buffer.data(), size + 1, kCFStringEncodingUTF8));
        // Compares exactly the input's length, so the case with an embedded NUL also checks the
        // byte after it.
        EXPECT_EQ(std::string(buffer.data(), c.bytes.size()), c.bytes);
    }
}

TEST(CoreFoundationString, RejectsMalformedUtf8) {
    const std::string malformed[] = {
        "\xC0\x80",         // overlong zero
        "\xE0\x80\x80",     // overlong
        "\xED\xA0\x80",     // a lone surrogate
        "\xF4\x90\x80\x80", // beyond U+10FFFF
        "\xE2\x82",         // cut short
        "\x80",             // a continuation byte alone
        "\xFF",
    };
    for (const std::string& bytes : malformed) {
        // Each sequence must be refused as a whole, not replaced or truncated.
        EXPECT_EQ(makeString(bytes), nullptr) << testing::PrintToString(bytes);
    }
}

TEST(CoreFoundationString, CopyFailsWhenTheBufferOrEncodingDoesNotFit) {
    CFStringRef text = makeString("Привет");
    Owned owner(text);
    char small[12]; // 12 bytes of text need 13 with the terminator
    EXPECT_FALSE(CFStringGetCString(text, small, sizeof small, kCFStringEncodingUTF8));
    char large[32];
    // ASCII cannot represent the Cyrillic text, so conversion fails in both directions even with
    // room to spare.
    EXPECT_FALSE(CFStringGetCString(text, large, sizeof large, kCFStringEncodingASCII));
    EXPECT_EQ(CFStringCreateWithCString(nullptr, "Привет", kCFStringEncodingASCII), nullptr);
}

TEST(CoreFoundationString, ConstantStringsAreInternedAndEqualToMadeOnes) {
    CFStringRef constant = CFSTR("kTitle");
    // Equal literals give the same object. A string made at run time is a distinct object that
    // still matches by content and hash, which lets constant keys find entries stored under made
    // keys.
    EXPECT_EQ(constant, CFSTR("kTitle"));
    CFStringRef made = makeString("kTitle");
    Owned owner(made);
    EXPECT_NE(static_cast<CFTypeRef>(made), static_cast<CFTypeRef>(constant));
    EXPECT_TRUE(CFEqual(made, constant));
    EXPECT_EQ(CFHash(made), CFHash(constant));
    // Constants never go away, however often they are released.
    CFRelease(constant);
    CFRelease(constant);
    EXPECT_EQ(CFStringGetLength(CFSTR("kTitle")), 6);
}

TEST(CoreFoundationNumber, ConvertsAndTellsWhenItLostSomething) {
    const double real = 12.5;
    CFNumberRef number = CFNumberCreate(nullptr, kCFNumberDoubleType, &real);
    Owned owner(number);
    int32_t whole = 0;
    // 12.5 is truncated to 12 and stored, but the call returns false because the fraction was
    // lost.
    EXPECT_FALSE(CFNumberGetValue(number, kCFNumberSInt32Type, &whole));
    EXPECT_EQ(whole, 12);
    double back = 0;
    EXPECT_TRUE(CFNumberGetValue(number, kCFNumberDoubleType, &back));
    EXPECT_EQ(back, 12.5);

    const int64_t big = 5000000000;
    CFNumberRef large = CFNumberCreate(nullptr, kCFNumberSInt64Type, &big);
    Owned largeOwner(large);
    // 5000000000 does not fit in 32 bits, so the result saturates at INT32_MAX and the call
    // reports the loss; the double conversion is exact.
    EXPECT_FALSE(CFNumberGetValue(large, kCFNumberSInt32Type, &whole));
    EXPECT_EQ(whole, INT32_MAX);
    EXPECT_TRUE(CFNumberGetValue(large, kCFNumberDoubleType, &back));
    EXPECT_EQ(back, 5e9);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    CFNumberRef notANumber = CFNumberCreate(nullptr, kCFNumberDoubleType, &nan);
    Owned nanOwner(notANumber);
    int64_t wide = 7;
    // NaN has no integer value, so the conversion is refused.
    EXPECT_FALSE(CFNumberGetValue(notANumber, kCFNumberSInt64Type, &wide));

    const int32_t seven = 7;
    CFNumberRef integer = CFNumberCreate(nullptr, kCFNumberSInt32Type, &seven);
    Owned integerOwner(integer);
    const double sevenReal = 7;
    CFNumberRef alsoSeven = CFNumberCreate(nullptr, kCFNumberDoubleType, &sevenReal);
    Owned alsoOwner(alsoSeven);
    // Numbers compare by value across storage types, and their hashes agree, so either one can
    // find the other as a dictionary key.
    EXPECT_TRUE(CFEqual(integer, alsoSeven));
    EXPECT_EQ(CFHash(integer), CFHash(alsoSeven));
}

TEST(CoreFoundationDictionary, StoresReplacesAndRemovesByKeyContent) {
    // The type callbacks make the dictionary retain keys and values, so each creator releases its
    // own reference after insertion or at the end.
    CFMutableDictionaryRef dictionary = CFDictionaryCreateMutable(
        nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    Owned owner(dictionary);
    // More entries than the first allocation holds.
    std::vector<CFStringRef> keys;
    for (int i = 0; i < 20; ++i) {
        keys.push_back(makeString("key" + std::to_string(i)));
        // Each value is the raw bytes of its loop index, read back as an int below.
        CFDataRef value = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(&i), sizeof i);
        CFDictionarySetValue(dictionary, keys.back(), value);
        CFRelease(value);
    }
    EXPECT_EQ(CFDictionaryGetCount(dictionary), 20);

    CFStringRef lookUp = makeString("key7");
    Owned lookUpOwner(lookUp);
    // Found through a different string object with the same content.
    auto found = static_cast<CFDataRef>(CFDictionaryGetValue(dictionary, lookUp));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(CFGetTypeID(found), CFDataGetTypeID());
    EXPECT_EQ(*reinterpret_cast<const int*>(CFDataGetBytePtr(found)), 7);

    CFStringRef replacement = makeString("seven");
    CFDictionarySetValue(dictionary, CFSTR("key7"), replacement);
    // One reference belongs to the test and one to the dictionary. Replacing the value keeps the
    // count at 20 and releases the old CFData.
    EXPECT_EQ(CFGetRetainCount(replacement), 2);
    CFRelease(replacement); // the dictionary keeps it alive
    EXPECT_EQ(CFDictionaryGetCount(dictionary), 20);
    EXPECT_TRUE(CFEqual(CFDictionaryGetValue(dictionary, lookUp), CFSTR("seven")));

    // An immutable snapshot, unaffected by the removal from the original.
    CFDictionaryRef copy = CFDictionaryCreateCopy(nullptr, dictionary);
    Owned copyOwner(copy);
    CFDictionaryRemoveValue(dictionary, lookUp);
    EXPECT_EQ(CFDictionaryGetCount(dictionary), 19);
    EXPECT_EQ(CFDictionaryGetValue(dictionary, lookUp), nullptr);
    EXPECT_TRUE(CFDictionaryContainsKey(copy, lookUp));
    // An immutable copy ignores changes.
    CFDictionarySetValue(const_cast<CFMutableDictionaryRef>(copy), CFSTR("new"), CFSTR("x"));
    EXPECT_EQ(CFDictionaryGetCount(copy), 20);

    // The dictionary holds its own references, so releasing the keys here leaves Owned to free the
    // rest.
    for (CFStringRef key : keys) {
        CFRelease(key);
    }
}

TEST(CoreFoundationDictionary, EveryValueTypeHasItsOwnIdentifier) {
    const double real = 1;
    CFNumberRef number = CFNumberCreate(nullptr, kCFNumberDoubleType, &real);
    CFDateRef date = CFDateCreate(nullptr, 100);
    CFDataRef data = CFDataCreate(nullptr, nullptr, 0);
    // An empty dictionary with null callbacks is enough to read its type id.
    CFDictionaryRef dictionary = CFDictionaryCreate(nullptr, nullptr, nullptr, 0, nullptr, nullptr);
    const CFTypeID ids[] = {CFGetTypeID(CFSTR("x")), CFGetTypeID(number), CFGetTypeID(date),
                            CFGetTypeID(data), CFGetTypeID(dictionary)};
    // Every pair is compared once, so all five ids must be distinct.
    for (size_t i = 0; i < std::size(ids); ++i) {
        for (size_t j = i + 1; j < std::size(ids); ++j) {
            EXPECT_NE(ids[i], ids[j]);
        }
    }
    EXPECT_EQ(ids[0], CFStringGetTypeID());
    EXPECT_EQ(ids[1], CFNumberGetTypeID());
    EXPECT_EQ(ids[2], CFDateGetTypeID());
    EXPECT_EQ(CFDateGetAbsoluteTime(date), 100);
    EXPECT_EQ(CFDataGetLength(data), 0);
    for (CFTypeRef value : {static_cast<CFTypeRef>(number), static_cast<CFTypeRef>(date),
                            static_cast<CFTypeRef>(data), static_cast<CFTypeRef>(dictionary)}) {
        CFRelease(value);
    }
}

TEST(CoreFoundationDate, CurrentTimeCountsFrom2001) {
    const double unixNow = static_cast<double>(time(nullptr));
    // Adding kCFAbsoluteTimeIntervalSince1970 turns CF absolute time into Unix time. The 2 s slack
    // covers time()'s whole seconds and the gap between the two readings.
    EXPECT_NEAR(CFAbsoluteTimeGetCurrent() + kCFAbsoluteTimeIntervalSince1970, unixNow, 2.0);
}

// What one observer saw: each name in order, and the sender of the latest notification.
struct Received {
    std::vector<std::string> names;
    const void* object = nullptr;
};

void record(CFNotificationCenterRef, void* observer, CFNotificationName name, const void* object,
            CFDictionaryRef) {
    auto* received = static_cast<Received*>(observer);
    // Copies the name into a std::string, so the record outlives the notification.
    received->names.push_back(CFStringGetCStringPtr(name, kCFStringEncodingUTF8));
    received->object = object;
}

TEST(CoreFoundationNotificationCenter, DeliversToObserversOfTheNameOrOfEveryName) {
    CFNotificationCenterRef center = CFNotificationCenterGetLocalCenter();
    Received named;
    Received everything;
    Received filtered;
    const int sender = 0;
    CFNotificationCenterAddObserver(center, &named, record, CFSTR("changed"), nullptr,
                                    CFNotificationSuspensionBehaviorDeliverImmediately);
    CFNotificationCenterAddObserver(center, &everything, record, nullptr, nullptr,
                                    CFNotificationSuspensionBehaviorDeliverImmediately);
    // Accepts "changed" only when &sender posts it; the null object in the other two registrations
    // accepts any sender.
    CFNotificationCenterAddObserver(center, &filtered, record, CFSTR("changed"), &sender,
                                    CFNotificationSuspensionBehaviorDeliverImmediately);

    CFStringRef changed = makeString("changed"); // equal by content, not the same pointer
    // Posted under a made string to show that names match by content.
    CFNotificationCenterPostNotification(center, changed, nullptr, nullptr, true);
    CFNotificationCenterPostNotification(center, CFSTR("other"), nullptr, nullptr, true);
    CFNotificationCenterPostNotification(center, CFSTR("changed"), &sender, nullptr, true);
    CFRelease(changed);

    // named sees the made-string post and the &sender post. everything sees all three posts.
    // filtered sees only the post from &sender.
    EXPECT_EQ(named.names, (std::vector<std::string>{"changed", "changed"}));
    EXPECT_EQ(everything.names, (std::vector<std::string>{"changed", "other", "changed"}));
    EXPECT_EQ(filtered.names, (std::vector<std::string>{"changed"}));
    EXPECT_EQ(filtered.object, &sender);

    CFNotificationCenterRemoveObserver(center, &named, CFSTR("changed"), nullptr);
    CFNotificationCenterRemoveEveryObserver(center, &everything);
    CFNotificationCenterRemoveEveryObserver(center, &filtered);
    // No observer remains, so neither list grows.
    CFNotificationCenterPostNotification(center, CFSTR("changed"), nullptr, nullptr, true);
    EXPECT_EQ(named.names.size(), 2u);
    EXPECT_EQ(everything.names.size(), 3u);
}

void removeSelf(CFNotificationCenterRef center, void* observer, CFNotificationName, const void*,
                CFDictionaryRef) {
    ++*static_cast<int*>(observer);
    // Removing itself during delivery must not disturb the center. The second post then finds no
    // observer, leaving calls at 1.
    CFNotificationCenterRemoveEveryObserver(center, observer);
}

TEST(CoreFoundationNotificationCenter, AnObserverMayRemoveItselfWhileCalled) {
    CFNotificationCenterRef center = CFNotificationCenterGetLocalCenter();
    int calls = 0;
    CFNotificationCenterAddObserver(center, &calls, removeSelf, CFSTR("once"), nullptr,
                                    CFNotificationSuspensionBehaviorDeliverImmediately);
    CFNotificationCenterPostNotification(center, CFSTR("once"), nullptr, nullptr, true);
    CFNotificationCenterPostNotification(center, CFSTR("once"), nullptr, nullptr, true);
    EXPECT_EQ(calls, 1);
}

TEST(CoreFoundationRunLoop, RunsUntilStoppedFromAnotherThread) {
    // Atomic because the runner thread publishes its loop and its return while the main thread
    // polls them.
    std::atomic<CFRunLoopRef> loop{nullptr};
    std::atomic<bool> returned{false};
    std::thread runner([&] {
        loop = CFRunLoopGetCurrent();
        CFRunLoopRun();
        returned = true;
    });
    // Spins until the runner has published its loop. The 50 ms sleep then gives CFRunLoopRun time
    // to start, so the check shows the run did not return by itself.
    while (loop.load() == nullptr) {
        std::this_thread::yield();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned.load());
    // A stop from another thread ends the run; join returns only after the runner has set
    // `returned`.
    CFRunLoopStop(loop.load());
    runner.join();
    EXPECT_TRUE(returned.load());

    // A stop asked for before the run ends the next run at once.
    CFRunLoopStop(CFRunLoopGetCurrent());
    CFRunLoopRun();
}

} // namespace
