#pragma once

// The keyboard backlight client: the keyboard's LED from sysfs, set through the login manager.
// Keyboard 1 is the built-in keyboard, the only one this library knows.
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KeyboardBrightnessClient KeyboardBrightnessClient;

typedef KeyboardBrightnessClient* (*KeyboardBrightnessClientCreateFunction)(void);
typedef void (*KeyboardBrightnessClientReleaseFunction)(KeyboardBrightnessClient* client);
typedef float (*KeyboardBrightnessClientBrightnessForKeyboardFunction)(
    KeyboardBrightnessClient* client, uint64_t keyboard);
typedef bool (*KeyboardBrightnessClientSetBrightnessForKeyboardFunction)(
    KeyboardBrightnessClient* client, float level, uint64_t keyboard);

KeyboardBrightnessClient* KeyboardBrightnessClientCreate(void);
void KeyboardBrightnessClientRelease(KeyboardBrightnessClient* client);
// The level in 0...1; negative when the keyboard has no readable light.
float KeyboardBrightnessClientBrightnessForKeyboard(KeyboardBrightnessClient* client,
                                                    uint64_t keyboard);
// Whether the level was set.
bool KeyboardBrightnessClientSetBrightnessForKeyboard(KeyboardBrightnessClient* client, float level,
                                                      uint64_t keyboard);

#ifdef __cplusplus
}
#endif
