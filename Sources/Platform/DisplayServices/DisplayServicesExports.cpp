/*
 * Exports the C brightness calls and maps each one onto the sysfs backlight helpers for the single
 * known display. Every call looks the backlight up afresh. A wrong display number or a missing
 * backlight gives status 1, an unreadable level 2, and a refused write 3.
 */
#include "Platform/DisplayServices/DisplayServices.h"

#include "Platform/PrivateFrameworks/SysfsBrightness.h"

using namespace quillmere::platform;

// Keeps these symbols exported even when the library is built with hidden default visibility.
#define DISPLAY_SERVICES_EXPORT __attribute__((visibility("default")))

namespace {

enum Status : int32_t { success = 0, noSuchDisplay = 1, unreadable = 2, refused = 3 };

} // namespace

extern "C" {

DISPLAY_SERVICES_EXPORT int32_t DisplayServicesGetBrightness(uint32_t display, float* level) {
    // A null output pointer is reported as unreadable before any backlight lookup.
    if (level == nullptr) {
        return unreadable;
    }
    const auto light = displayBacklight();
    if (display != DISPLAY_SERVICES_MAIN_DISPLAY || !light) {
        return noSuchDisplay;
    }
    const auto value = lightLevel(*light);
    if (!value) {
        return unreadable;
    }
    *level = *value;
    return success;
}

DISPLAY_SERVICES_EXPORT int32_t DisplayServicesSetBrightness(uint32_t display, float level) {
    const auto light = displayBacklight();
    if (display != DISPLAY_SERVICES_MAIN_DISPLAY || !light) {
        return noSuchDisplay;
    }
    // The level reaches setLightLevel unchanged; any failure there is reported as a refusal.
    return setLightLevel(*light, level) ? success : refused;
}

DISPLAY_SERVICES_EXPORT bool DisplayServicesCanChangeBrightness(uint32_t display) {
    // Uses the same display check and lookup as the other two calls, so true here means those
    // calls will find the panel.
    return display == DISPLAY_SERVICES_MAIN_DISPLAY && displayBacklight().has_value();
}

} // extern "C"
