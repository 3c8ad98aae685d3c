#pragma once

#include "NotchCore/System/PrivateAPI.h"
#include "Platform/CoreBrightness/CoreBrightness.h"

#include <cstdint>
#include <optional>

namespace quillmere {

// The keyboard backlight through the brightness library's client, made once. Keyboard 1 is the
// built-in keyboard.
class KeyboardBrightness {
public:
    static constexpr std::uint64_t keyboard = 1;

    // Makes the client from `loader` now; none (and a log line) when the library lacks it.
    explicit KeyboardBrightness(PrivateAPI::Loader& loader);
    ~KeyboardBrightness();
    KeyboardBrightness(const KeyboardBrightness&) = delete;
    KeyboardBrightness& operator=(const KeyboardBrightness&) = delete;

    // The process's own, made at first use.
    static const KeyboardBrightness& shared();

    bool hasClient() const { return client_ != nullptr; }
    // A client exists and reads the keyboard as 0 or more (asked at every call).
    bool isAvailable() const;
    std::optional<float> level() const;
    // Writes the level clamped to 0...1 (not a number writes 0); the client's answer.
    bool setLevel(float level) const;

private:
    KeyboardBrightnessClient* client_ = nullptr;
    KeyboardBrightnessClientReleaseFunction release_ = nullptr;
    KeyboardBrightnessClientBrightnessForKeyboardFunction brightness_ = nullptr;
    KeyboardBrightnessClientSetBrightnessForKeyboardFunction setBrightness_ = nullptr;
};

} // namespace quillmere
