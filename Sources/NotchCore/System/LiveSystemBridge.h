#pragma once

#include "NotchCore/System/CaffeineControl.h"
#include "NotchCore/System/SystemBridge.h"

#include <functional>
#include <memory>

namespace quillmere {

class BluetoothPower;
class SystemAppearance;
class SystemAppearanceControl;

// The bridge to this machine: the back-end libraries for brightness, Bluetooth power and the
// lock, X power management for display sleep, the desktop's colour-scheme setting for the theme
// and a session inhibition for keep-awake. The Bluetooth controller and the theme reader are
// set up at their first use, so a bridge that is never asked costs nothing.
class LiveSystemBridge final : public SystemBridge {
public:
    LiveSystemBridge();
    ~LiveSystemBridge() override;

    std::optional<float> displayBrightness() const override;
    bool setDisplayBrightness(float level) override;
    std::optional<float> keyboardBrightness() const override;
    bool setKeyboardBrightness(float level) override;

    BluetoothAccess bluetoothAccess() const override;
    void requestBluetoothAccess() override;
    bool isBluetoothOn() const override;
    bool setBluetooth(bool on) override;

    bool isCaffeineOn() const override { return caffeine_.isOn(); }
    bool setCaffeine(bool on) override { return caffeine_.set(on); }

    bool isDark() const override;
    bool toggleAppearance() override;

    bool canLock() const override;
    bool lockScreen() override;
    bool sleepDisplay() override;

private:
    BluetoothPower& bluetooth() const;
    const SystemAppearanceControl& appearance() const;

    CaffeineControl caffeine_;
    mutable std::unique_ptr<BluetoothPower> bluetooth_;
    mutable std::unique_ptr<SystemAppearance> reader_;
    mutable std::unique_ptr<SystemAppearanceControl> appearance_;
};

} // namespace quillmere
