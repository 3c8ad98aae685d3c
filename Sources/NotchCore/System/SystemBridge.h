#pragma once

#include "NotchCore/System/AudioOutput.h"
#include "NotchCore/System/BluetoothAccess.h"

#include <QList>

#include <functional>
#include <optional>

namespace quillmere {

// The machine's switches as the control page's model reaches them. The live bridge acts on this
// machine; tests put their own in its place. Reads are answered live at every call; every Bool
// result says whether the action was done.
class SystemBridge {
public:
    virtual ~SystemBridge() = default;

    // Brightness of the main display, 0...1; none while it cannot be read.
    virtual std::optional<float> displayBrightness() const = 0;
    virtual bool setDisplayBrightness(float level) = 0;
    // The keyboard backlight, 0...1; none while it cannot be read.
    virtual std::optional<float> keyboardBrightness() const = 0;
    virtual bool setKeyboardBrightness(float level) = 0;

    virtual BluetoothAccess bluetoothAccess() const = 0;
    virtual void requestBluetoothAccess() = 0;
    // The last known controller power; asking starts a fresh read in the background.
    virtual bool isBluetoothOn() const = 0;
    virtual bool setBluetooth(bool on) = 0;

    // Whether the displays are kept awake.
    virtual bool isCaffeineOn() const = 0;
    // Asks for keep-awake on or off; `done` learns whether the requested state holds once the
    // machine answered, which may be later: nothing waits for it.
    virtual void setCaffeine(bool on, std::function<void(bool)> done) = 0;

    virtual bool isDark() const = 0;
    // Switches between the light and the dark look; `done` learns whether it was switched once
    // the desktop's setting was written, which may be later: nothing waits for it.
    virtual void toggleAppearance(std::function<void(bool)> done) = 0;

    virtual bool canLock() const = 0;
    virtual bool lockScreen() = 0;
    virtual bool sleepDisplay() = 0;

    // Whether the sound server answers now.
    virtual bool isSoundServerAvailable() const = 0;
    // The output devices as the sound server lists them now.
    virtual QList<AudioOutput> audioOutputs() const = 0;
    // Makes `id` the default output.
    virtual bool selectAudioOutput(std::uint32_t id) = 0;
};

} // namespace quillmere
