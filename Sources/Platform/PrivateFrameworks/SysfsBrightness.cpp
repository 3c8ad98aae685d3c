/*
 * Finds the display backlight and the keyboard light under sysfs and reports a light's level as
 * brightness over max_brightness. It sets a level through the login manager's SetBrightness method
 * on the system bus, not by writing the file. Candidate lights come from directory listings sorted
 * by name. Each attribute file is read with one short read, and symlinks are refused.
 */
#include "Platform/PrivateFrameworks/SysfsBrightness.h"

#include "Platform/PrivateFrameworks/SystemBus.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace quillmere::platform {

namespace {

// A sysfs number file holds a few digits; anything longer is not one.
constexpr size_t numberFileLimit = 32;

// Accepts only digits followed by nothing but newlines: "255\n" gives 255, while "", "\n", "12a"
// or anything above UINT32_MAX give nothing. Reading one byte past the limit lets a longer file be
// detected and rejected.
std::optional<uint32_t> readNumber(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return std::nullopt;
    }
    char buffer[numberFileLimit + 1];
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (count <= 0 || static_cast<size_t>(count) > numberFileLimit) {
        return std::nullopt;
    }
    uint64_t value = 0;
    ssize_t at = 0;
    for (; at < count && buffer[at] >= '0' && buffer[at] <= '9'; ++at) {
        value = value * 10 + static_cast<uint64_t>(buffer[at] - '0');
        if (value > UINT32_MAX) {
            return std::nullopt;
        }
    }
    if (at == 0) {
        return std::nullopt;
    }
    for (; at < count; ++at) {
        if (buffer[at] != '\n') {
            return std::nullopt;
        }
    }
    return static_cast<uint32_t>(value);
}

// Reads at most 32 bytes and trims trailing newlines and spaces, so "firmware\n" gives "firmware".
std::optional<std::string> readWord(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return std::nullopt;
    }
    char buffer[numberFileLimit];
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (count <= 0) {
        return std::nullopt;
    }
    std::string word(buffer, static_cast<size_t>(count));
    while (!word.empty() && (word.back() == '\n' || word.back() == ' ')) {
        word.pop_back();
    }
    return word;
}

// Leaves out "." and ".." and any name holding a space, a control byte or a non-ASCII byte.
// Sorting makes the choice among lights the same on every run, and a folder that cannot be opened
// gives an empty list.
std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // Names travel in bus messages: plain ASCII only.
        const bool plain =
            std::all_of(name.begin(), name.end(), [](char c) { return c > 0x20 && c < 0x7f; });
        if (plain && name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A lower rank is preferred; a missing or unknown type ranks 3.
int typeRank(const std::optional<std::string>& type) {
    if (type == "firmware") {
        return 0;
    }
    if (type == "platform") {
        return 1;
    }
    if (type == "raw") {
        return 2;
    }
    return 3;
}

} // namespace

// Lets the environment point every read at another directory tree in place of /sys.
std::string sysfsRoot() {
    const char* root = std::getenv("QUILLMERE_SYSFS_ROOT");
    return root != nullptr && *root != '\0' ? root : "/sys";
}

std::optional<SysfsLight> displayBacklight() {
    const std::string folder = sysfsRoot() + "/class/backlight";
    std::optional<SysfsLight> best;
    // Starting above every rank means any entry can be taken. The strict comparison keeps the
    // first name in sorted order among equal ranks, so a firmware light wins over a raw one even
    // when it sorts later.
    int bestRank = 4;
    for (const std::string& name : entries(folder)) {
        const std::string path = folder + "/" + name;
        const int rank = typeRank(readWord(path + "/type"));
        if (rank < bestRank) {
            best = SysfsLight{"backlight", name, path};
            bestRank = rank;
        }
    }
    return best;
}

std::optional<SysfsLight> keyboardLight() {
    const std::string folder = sysfsRoot() + "/class/leds";
    for (const std::string& name : entries(folder)) {
        // The first name in sorted order with this suffix is taken.
        if (endsWith(name, "::kbd_backlight")) {
            return SysfsLight{"leds", name, folder + "/" + name};
        }
    }
    return std::nullopt;
}

std::optional<float> lightLevel(const SysfsLight& light) {
    const std::optional<uint32_t> maximum = readNumber(light.folder + "/max_brightness");
    const std::optional<uint32_t> current = readNumber(light.folder + "/brightness");
    // A zero or unreadable maximum gives nothing. A brightness above the maximum is capped at 1,
    // and 128 of 255 gives about 0.502.
    if (!maximum || !current || *maximum == 0) {
        return std::nullopt;
    }
    return std::min(1.0f, static_cast<float>(*current) / static_cast<float>(*maximum));
}

bool setLightLevel(const SysfsLight& light, float level) {
    const std::optional<uint32_t> maximum = readNumber(light.folder + "/max_brightness");
    if (!maximum || *maximum == 0) {
        return false;
    }
    // NaN becomes 0. A level of 0.5 with a maximum of 255 gives 127.5, which rounds to 128.
    const float clamped = std::isnan(level) ? 0.0f : std::clamp(level, 0.0f, 1.0f);
    const auto value = static_cast<uint32_t>(std::lround(clamped * static_cast<float>(*maximum)));
    // "auto" is the caller's own session (or, outside one, the user's display session).
    DBusMessage* call = dbus_message_new_method_call(
        "org.freedesktop.login1", "/org/freedesktop/login1/session/auto",
        "org.freedesktop.login1.Session", "SetBrightness");
    if (call == nullptr) {
        return false;
    }
    const char* subsystem = light.subsystem.c_str();
    const char* name = light.name.c_str();
    if (!dbus_message_append_args(call, DBUS_TYPE_STRING, &subsystem, DBUS_TYPE_STRING, &name,
                                  DBUS_TYPE_UINT32, &value, DBUS_TYPE_INVALID)) {
        dbus_message_unref(call);
        return false;
    }
    // The result is true once a reply comes back; the reply's contents are not examined.
    DBusMessage* reply = callSystemBus(call);
    if (reply == nullptr) {
        return false;
    }
    dbus_message_unref(reply);
    return true;
}

} // namespace quillmere::platform
