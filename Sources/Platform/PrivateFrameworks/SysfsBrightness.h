#pragma once

// Brightness of sysfs lights (the display's backlight, the keyboard's LED). Levels are read from
// the device's files; they are written through the login manager's session call, which lets the
// session's user set them without write access to sysfs.
#include <optional>
#include <string>

namespace quillmere::platform {

struct SysfsLight {
    std::string subsystem; // "backlight" or "leds", as the login manager names them
    std::string name;      // the device folder's name
    std::string folder;    // its full path
};

// The sysfs root: $QUILLMERE_SYSFS_ROOT when set (tests build a tree of their own), else /sys.
std::string sysfsRoot();

// The display's backlight: firmware interfaces before platform ones before raw ones (the raw
// driver's scale is often not linear), by name within one kind.
std::optional<SysfsLight> displayBacklight();
// The keyboard's light: the first LED, by name, whose name ends in "::kbd_backlight".
std::optional<SysfsLight> keyboardLight();

// The light's level, brightness over max_brightness; none when a file is missing or unreadable.
std::optional<float> lightLevel(const SysfsLight& light);
// Asks the login manager for `level` (clamped to 0...1; not a number counts as 0) on the
// device's own scale. Whether the call was accepted.
bool setLightLevel(const SysfsLight& light, float level);

} // namespace quillmere::platform
