/*
 * Binds the keyboard-backlight client of the brightness library at run time with dlsym, then reads
 * and writes the built-in keyboard's level through it. The constructor ends either with a client
 * and both level functions, or with no client at all, so level and setLevel only need to test
 * client_. One instance, made at first use, serves the whole process.
 */
#include "NotchCore/System/KeyboardBrightness.h"

#include "NotchCore/Support/Log.h"
#include "NotchCore/System/DisplayBrightness.h"

#include <dlfcn.h>

namespace quillmere {

namespace {

// Casts the symbol dlsym finds to the expected function type; a missing symbol gives nullptr.
template <typename Function> Function lookUp(void* handle, const char* name) {
    return reinterpret_cast<Function>(::dlsym(handle, name));
}

} // namespace

KeyboardBrightness::KeyboardBrightness(PrivateAPI::Loader& loader) {
    // The client is the library's object, not one of the looked-up functions: its absence
    // has lines of its own rather than the loader's.
    void* library = loader.handle(PrivateAPI::Library::coreBrightness);
    const auto create = library != nullptr ? lookUp<KeyboardBrightnessClientCreateFunction>(
                                                 library, "KeyboardBrightnessClientCreate")
                                           : nullptr;
    // create is null when the library or its create symbol is missing, and both cases lead to the
    // same warning.
    KeyboardBrightnessClient* client = create != nullptr ? create() : nullptr;
    if (client == nullptr) {
        qCWarning(Log::system()).noquote()
            << "KeyboardBrightnessClient не найден — подсветка клавиатуры недоступна";
        return;
    }
    release_ =
        lookUp<KeyboardBrightnessClientReleaseFunction>(library, "KeyboardBrightnessClientRelease");
    brightness_ = lookUp<KeyboardBrightnessClientBrightnessForKeyboardFunction>(
        library, "KeyboardBrightnessClientBrightnessForKeyboard");
    setBrightness_ = lookUp<KeyboardBrightnessClientSetBrightnessForKeyboardFunction>(
        library, "KeyboardBrightnessClientSetBrightnessForKeyboard");
    // Without both selectors, the client is released at once and left unset, which keeps the
    // all-or-nothing state.
    if (brightness_ == nullptr || setBrightness_ == nullptr) {
        qCWarning(Log::system()).noquote()
            << "KeyboardBrightnessClient сменил селекторы — подсветка клавиатуры недоступна";
        if (release_ != nullptr) {
            release_(client);
        }
        brightness_ = nullptr;
        setBrightness_ = nullptr;
        return;
    }
    client_ = client;
}

KeyboardBrightness::~KeyboardBrightness() {
    // release_ may be null even when there is a client; the client is then simply not released.
    if (client_ != nullptr && release_ != nullptr) {
        release_(client_);
    }
}

const KeyboardBrightness& KeyboardBrightness::shared() {
    static const KeyboardBrightness brightness(PrivateAPI::shared());
    return brightness;
}

bool KeyboardBrightness::isAvailable() const {
    return level().has_value();
}

std::optional<float> KeyboardBrightness::level() const {
    if (client_ == nullptr) {
        return std::nullopt;
    }
    const float value = brightness_(client_, keyboard);
    // Written as a negated comparison so that NaN, which fails every comparison, is reported as
    // unavailable along with negative readings.
    if (!(value >= 0.0f)) {
        return std::nullopt;
    }
    return value;
}

bool KeyboardBrightness::setLevel(float level) const {
    if (client_ == nullptr) {
        return false;
    }
    return setBrightness_(client_, clampedBrightness(level), keyboard);
}

} // namespace quillmere
