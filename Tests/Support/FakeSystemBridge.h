#pragma once

#include "NotchCore/System/SystemBridge.h"

namespace quillmere::test {

// A machine whose switches do what the test says: each follows every request unless `accepts`
// is cleared, and the keep-awake requests are counted.
class FakeSystemBridge final : public SystemBridge {
public:
    std::optional<float> displayBrightness() const override { return display; }
    bool setDisplayBrightness(float level) override {
        return accept([&] { display = level; });
    }
    std::optional<float> keyboardBrightness() const override { return keyboard; }
    bool setKeyboardBrightness(float level) override {
        return accept([&] { keyboard = level; });
    }

    BluetoothAccess bluetoothAccess() const override { return access; }
    void requestBluetoothAccess() override { ++accessRequests; }
    bool isBluetoothOn() const override { return bluetooth; }
    bool setBluetooth(bool on) override {
        return accept([&] { bluetooth = on; });
    }

    bool isCaffeineOn() const override { return caffeine; }
    bool setCaffeine(bool on) override {
        ++setCalls;
        return accept([&] { caffeine = on; });
    }

    bool isDark() const override { return dark; }
    bool toggleAppearance() override {
        return accept([&] { dark = !dark; });
    }

    bool canLock() const override { return lockable; }
    bool lockScreen() override {
        return accept([] {}) && lockable;
    }
    bool sleepDisplay() override {
        return accept([] {});
    }

    std::optional<float> display;
    std::optional<float> keyboard;
    BluetoothAccess access = BluetoothAccess::unavailable;
    bool bluetooth = false;
    bool caffeine = false;
    bool dark = false;
    bool lockable = false;
    bool accepts = true;
    int setCalls = 0;
    int accessRequests = 0;

private:
    template <typename Change> bool accept(Change change) {
        if (!accepts) {
            return false;
        }
        change();
        return true;
    }
};

} // namespace quillmere::test
