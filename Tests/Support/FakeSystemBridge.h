#pragma once

#include "NotchCore/System/SystemBridge.h"

#include <functional>
#include <vector>

namespace quillmere::test {

// A machine whose switches do what the test says: each follows every request unless `accepts`
// is cleared, and the keep-awake requests are counted (and held back on request).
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
    bool isBluetoothOn() const override {
        ++bluetoothReads;
        return bluetooth;
    }
    bool setBluetooth(bool on) override {
        return accept([&] { bluetooth = on; });
    }

    bool isCaffeineOn() const override { return caffeine; }
    void setCaffeine(bool on, std::function<void(bool)> done) override {
        ++setCalls;
        auto decide = [this, on, done = std::move(done)] { done(accept([&] { caffeine = on; })); };
        if (defersCaffeine) {
            caffeineAnswer = std::move(decide);
        } else {
            decide();
        }
    }

    bool isDark() const override { return dark; }
    void toggleAppearance(std::function<void(bool)> done) override {
        done(accept([&] { dark = !dark; }));
    }

    bool canLock() const override { return lockable; }
    bool lockScreen() override {
        return accept([] {}) && lockable;
    }
    bool sleepDisplay() override {
        ++sleepCalls;
        return accept([] {});
    }

    bool isSoundServerAvailable() const override { return soundServer; }
    QList<AudioOutput> audioOutputs() const override {
        return soundServer ? outputs : QList<AudioOutput>();
    }
    // A selection that is taken makes the chosen output the default, as the sound server does.
    bool selectAudioOutput(std::uint32_t id) override {
        selected.push_back(id);
        return accept([&] {
            for (AudioOutput& output : outputs) {
                output.isDefault = output.id == id;
            }
        });
    }

    std::optional<float> display;
    std::optional<float> keyboard;
    BluetoothAccess access = BluetoothAccess::unavailable;
    bool bluetooth = false;
    bool caffeine = false;
    bool dark = false;
    bool lockable = false;
    bool accepts = true;
    QList<AudioOutput> outputs;
    bool soundServer = true; // false: the server is gone and lists no output
    int setCalls = 0;
    // While set, a keep-awake request waits in `caffeineAnswer` until the test runs it.
    bool defersCaffeine = false;
    std::function<void()> caffeineAnswer;
    int sleepCalls = 0;
    mutable int bluetoothReads = 0;
    std::vector<std::uint32_t> selected;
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
