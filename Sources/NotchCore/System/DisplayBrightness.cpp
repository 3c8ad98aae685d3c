/*
 * Brightness through three display-library functions looked up by name once at construction; any
 * of them may be missing, so each method checks its pointer first, and a return of 0 counts as
 * success.
 */
#include "NotchCore/System/DisplayBrightness.h"

#include <algorithm>
#include <cmath>

namespace quillmere {

float clampedBrightness(float level) {
    // NaN is tested first because std::clamp passes NaN through; so 1.7 gives 1, -0.2 gives 0 and
    // NaN gives 0.
    return std::isnan(level) ? 0.0f : std::clamp(level, 0.0f, 1.0f);
}

DisplayBrightness::DisplayBrightness(PrivateAPI::Loader& loader)
    : read_(loader.function<DisplayServicesGetBrightnessFunction>(
          "DisplayServicesGetBrightness", PrivateAPI::Library::displayServices)),
      write_(loader.function<DisplayServicesSetBrightnessFunction>(
          "DisplayServicesSetBrightness", PrivateAPI::Library::displayServices)),
      can_(loader.function<DisplayServicesCanChangeBrightnessFunction>(
          "DisplayServicesCanChangeBrightness", PrivateAPI::Library::displayServices)) {}

const DisplayBrightness& DisplayBrightness::shared() {
    static const DisplayBrightness brightness(PrivateAPI::shared());
    return brightness;
}

bool DisplayBrightness::isAvailable() const {
    // Without the capability query, the display is assumed able to change.
    return read_ != nullptr && write_ != nullptr && (can_ == nullptr || can_(mainDisplay));
}

std::optional<float> DisplayBrightness::level(std::uint32_t display) const {
    if (read_ == nullptr) {
        return std::nullopt;
    }
    float value = 0.0f;
    // `!(value >= 0)` rejects NaN as well as negative values.
    if (read_(display, &value) != 0 || !(value >= 0.0f)) {
        return std::nullopt;
    }
    return value;
}

bool DisplayBrightness::setLevel(float level, std::uint32_t display) const {
    if (write_ == nullptr) {
        return false;
    }
    return write_(display, clampedBrightness(level)) == 0;
}

} // namespace quillmere
