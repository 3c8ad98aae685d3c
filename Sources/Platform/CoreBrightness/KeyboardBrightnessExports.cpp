/*
 * Backs the keyboard brightness C interface with the sysfs light helpers. The client is an empty
 * handle: each read or write first checks for a non-null client and keyboard 1, then looks the
 * light up again. Read failures come back as -1 and write failures as false.
 */
#include "Platform/CoreBrightness/CoreBrightness.h"

#include "Platform/PrivateFrameworks/SysfsBrightness.h"

using namespace quillmere::platform;

// Default visibility keeps these entry points exported even when the library is built with hidden
// symbols by default.
#define CORE_BRIGHTNESS_EXPORT __attribute__((visibility("default")))

// The client holds nothing: the light is looked up at every call, so a keyboard attached later
// is found.
struct KeyboardBrightnessClient {
    int unused = 0;
};

namespace {

// The only keyboard number that either call accepts; any other number fails at once.
constexpr uint64_t builtInKeyboard = 1;

} // namespace

extern "C" {

CORE_BRIGHTNESS_EXPORT KeyboardBrightnessClient* KeyboardBrightnessClientCreate(void) {
    return new KeyboardBrightnessClient;
}

CORE_BRIGHTNESS_EXPORT void KeyboardBrightnessClientRelease(KeyboardBrightnessClient* client) {
    delete client;
}

CORE_BRIGHTNESS_EXPORT float
KeyboardBrightnessClientBrightnessForKeyboard(KeyboardBrightnessClient* client, uint64_t keyboard) {
    if (client == nullptr || keyboard != builtInKeyboard) {
        return -1.0f;
    }
    const auto light = keyboardLight();
    // With no light, or a level that cannot be read, the optional stays empty and the caller gets
    // -1.
    const auto level = light ? lightLevel(*light) : std::nullopt;
    return level ? *level : -1.0f;
}

CORE_BRIGHTNESS_EXPORT bool
KeyboardBrightnessClientSetBrightnessForKeyboard(KeyboardBrightnessClient* client, float level,
                                                 uint64_t keyboard) {
    if (client == nullptr || keyboard != builtInKeyboard) {
        return false;
    }
    const auto light = keyboardLight();
    return light && setLightLevel(*light, level);
}

} // extern "C"
