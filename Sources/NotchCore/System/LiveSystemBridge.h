#pragma once

#include "NotchCore/System/CaffeineControl.h"
#include "NotchCore/System/SystemBridge.h"

#include <QDBusConnection>
#include <QElapsedTimer>

#include <functional>
#include <memory>
#include <optional>

namespace quillmere {

class AudioHardware;
class BluetoothPower;
class SystemAppearance;
class SystemAppearanceControl;

// The bridge to this machine: the back-end libraries for brightness, Bluetooth power and the
// lock, X power management for display sleep, the desktop's colour-scheme setting for the theme
// a session inhibition for keep-awake, and the sound server for the outputs. The Bluetooth
// controller and the theme reader are set up at their first use. The sound server is followed
// from the start, so the output list is known by the time the page first asks.
class LiveSystemBridge final : public SystemBridge {
public:
    // Without `audio`, this session's sound server; without `session`, this session's bus (for
    // keep-awake).
    explicit LiveSystemBridge(std::shared_ptr<AudioHardware> audio = nullptr,
                              std::optional<QDBusConnection> session = std::nullopt);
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
    void setCaffeine(bool on, std::function<void(bool)> done) override {
        caffeine_.set(on, std::move(done));
    }

    bool isDark() const override;
    void toggleAppearance(std::function<void(bool)> done) override;

    bool canLock() const override;
    bool lockScreen() override;
    bool sleepDisplay() override;

    bool isSoundServerAvailable() const override;
    QList<AudioOutput> audioOutputs() const override;
    bool selectAudioOutput(std::uint32_t id) override;

    // How long a chosen output stands in for a default the server has not reported yet.
    static constexpr qint64 pendingDefaultMs = 5000;

private:
    BluetoothPower& bluetooth() const;
    const SystemAppearanceControl& appearance() const;

    CaffeineControl caffeine_;
    std::shared_ptr<AudioHardware> audio_;
    std::uint64_t listener_ = 0;
    // The output just chosen: the server takes the new default a moment later, and until it
    // reports a change of default the list shows the chosen one, so a second click moves on
    // from it rather than choosing it again.
    struct PendingDefault {
        std::uint32_t chosen = 0;
        QElapsedTimer since;
    };
    std::shared_ptr<std::optional<PendingDefault>> pending_ =
        std::make_shared<std::optional<PendingDefault>>();
    mutable std::unique_ptr<BluetoothPower> bluetooth_;
    mutable std::unique_ptr<SystemAppearance> reader_;
    mutable std::unique_ptr<SystemAppearanceControl> appearance_;
};

} // namespace quillmere
