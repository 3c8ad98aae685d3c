#pragma once

// In-memory stand-ins for the daemons the system services read: power, network and Bluetooth.
#include "NotchCore/Bluetooth/BluetoothDeviceSource.h"
#include "NotchCore/System/NetworkSource.h"
#include "NotchCore/System/PowerSource.h"

#include <memory>

namespace quillmere::test {

class FakePowerSource final : public PowerSource {
public:
    // What the test sets; shared so that the test keeps reaching it after handing the source over.
    struct State {
        std::optional<Battery> battery; // none: a machine without a battery
        bool answers = true;            // false: the daemon is gone
        bool refusesStart = false;
        int starts = 0;
        int stops = 0;
        std::function<void()> changed;
    };

    explicit FakePowerSource(std::shared_ptr<State> state) : state_(std::move(state)) {}

    bool start(std::function<void()> changed) override {
        ++state_->starts;
        if (state_->refusesStart) {
            return false;
        }
        state_->changed = std::move(changed);
        return true;
    }
    void stop() override {
        ++state_->stops;
        state_->changed = nullptr;
    }
    Reading read() const override {
        if (!state_->answers) {
            return {};
        }
        return {true, state_->battery};
    }

private:
    std::shared_ptr<State> state_;
};

// Sets the battery and announces the change, as the daemon does.
inline void announce(FakePowerSource::State& state, std::optional<PowerSource::Battery> battery) {
    state.battery = battery;
    if (state.changed) {
        const auto changed = state.changed;
        changed();
    }
}

class FakeNetworkSource final : public NetworkSource {
public:
    struct State {
        std::optional<WiFi> wifi;
        std::optional<QString> powerError; // a refusal of the power switch
        std::vector<bool> powerRequests;
        std::function<void()> wifiChanged;
        std::function<void(const Path&)> pathChanged;
        bool started = false;
    };

    explicit FakeNetworkSource(std::shared_ptr<State> state) : state_(std::move(state)) {}

    void start(std::function<void()> wifiChanged,
               std::function<void(const Path&)> pathChanged) override {
        state_->started = true;
        state_->wifiChanged = std::move(wifiChanged);
        state_->pathChanged = std::move(pathChanged);
    }
    void stop() override {
        state_->started = false;
        state_->wifiChanged = nullptr;
        state_->pathChanged = nullptr;
    }
    std::optional<WiFi> wifi() const override { return state_->wifi; }
    std::optional<QString> setWiFiPower(bool on) override {
        state_->powerRequests.push_back(on);
        if (state_->powerError) {
            return state_->powerError;
        }
        if (state_->wifi) {
            state_->wifi->powered = on;
        }
        return std::nullopt;
    }

private:
    std::shared_ptr<State> state_;
};

class FakeBluetoothDeviceSource final : public BluetoothDeviceSource {
public:
    QList<BluetoothDeviceInfo> read() const override {
        ++reads;
        return devices;
    }
    void watch(std::function<void()> changed) override { this->changed = std::move(changed); }
    void unwatch() override { changed = nullptr; }

    QList<BluetoothDeviceInfo> devices;
    mutable int reads = 0;
    std::function<void()> changed;
};

} // namespace quillmere::test
