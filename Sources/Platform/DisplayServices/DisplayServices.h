#pragma once

// Display brightness: the built-in panel's backlight from sysfs, set through the login manager.
// Statuses: 0 success, anything else a refusal.
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The one display this library knows: the built-in panel.
#define DISPLAY_SERVICES_MAIN_DISPLAY 1u

typedef int32_t (*DisplayServicesGetBrightnessFunction)(uint32_t display, float* level);
typedef int32_t (*DisplayServicesSetBrightnessFunction)(uint32_t display, float level);
typedef bool (*DisplayServicesCanChangeBrightnessFunction)(uint32_t display);

int32_t DisplayServicesGetBrightness(uint32_t display, float* level);
int32_t DisplayServicesSetBrightness(uint32_t display, float level);
bool DisplayServicesCanChangeBrightness(uint32_t display);

#ifdef __cplusplus
}
#endif
