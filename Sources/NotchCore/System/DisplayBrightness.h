#pragma once

#include "NotchCore/System/PrivateAPI.h"
#include "Platform/DisplayServices/DisplayServices.h"

#include <cstdint>
#include <optional>

namespace quillmere {

// Brightness of the main display through the display library's three functions, resolved once.
class DisplayBrightness {
public:
    // The display the control page means: the built-in panel.
    static constexpr std::uint32_t mainDisplay = DISPLAY_SERVICES_MAIN_DISPLAY;

    // Resolves the functions from `loader` now.
    explicit DisplayBrightness(PrivateAPI::Loader& loader);
    // The process's own, resolved at first use.
    static const DisplayBrightness& shared();

    // Reading and writing both exist, and the display says it can change (or cannot say).
    bool isAvailable() const;
    // The level (not clamped above); none when unreadable or negative.
    std::optional<float> level(std::uint32_t display = mainDisplay) const;
    // Writes the level clamped to 0...1 (not a number writes 0); whether the display took it.
    bool setLevel(float level, std::uint32_t display = mainDisplay) const;

    bool hasRead() const { return read_ != nullptr; }
    bool hasWrite() const { return write_ != nullptr; }
    bool hasCan() const { return can_ != nullptr; }

private:
    DisplayServicesGetBrightnessFunction read_ = nullptr;
    DisplayServicesSetBrightnessFunction write_ = nullptr;
    DisplayServicesCanChangeBrightnessFunction can_ = nullptr;
};

// A level fit to write: 0...1, and 0 for a value that is not a number.
float clampedBrightness(float level);

} // namespace quillmere
