/*
 * Keeps devices, their volume controls, the default output and the listeners in maps and acts as
 * the sound server. Writes that are taken land in the writes log, and mute calls, refused or not,
 * land in muteWrites. A write that changes state, or a notify or change call from the test, runs
 * the listeners. Each listener is tied to one device, or to none for default-output listeners.
 * fire copies the matching listeners before running them, so a listener may add or remove
 * registrations while it runs.
 */
#pragma once

#include "NotchCore/System/AudioHardware.h"

#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace quillmere::test {

// A sound server in memory. Devices have the volume controls a test gives them; a control may
// refuse writes, or take them and keep its level (as read-only devices do). Listeners run when
// the test calls `notify…` or when an accepted write changes a level or the mute.
class FakeAudioHardware final : public AudioHardware {
public:
    // setVolume checks only acceptsWrites and keepsLevel; settable affects nothing but
    // isVolumeSettable.
    struct VolumeControl {
        float level = 0.5f;
        bool settable = true;
        bool acceptsWrites = true; // false: settable, but a write is refused
        bool keepsLevel = false;   // a write "succeeds" and changes nothing
    };
    struct FakeDevice {
        QString name;
        int outputChannels = 2;
        std::uint32_t transport = 0;
        // A control absent from this map makes hasVolume false and volume empty.
        std::map<Control, VolumeControl> controls;
        std::optional<bool> mute; // none: no mute control
        // setMute logs the write, then returns this status without touching the mute.
        int muteStatus = 0;       // non-zero: mute writes are refused with it
    };

    // A device with a virtual main volume and a mute, as the sound server's sinks are.
    static FakeDevice sink(const QString& name, float level = 0.5f) {
        FakeDevice device;
        device.name = name;
        // Aggregate initialisation sets only the level; the control stays settable, takes writes
        // and keeps no fixed level.
        device.controls[Control::virtualMain] = VolumeControl{level};
        device.mute = false;
        return device;
    }

    // Replaces any device with the same id, and no listener runs.
    void addDevice(DeviceID id, FakeDevice device) { devices_[id] = std::move(device); }
    // std::map::at throws std::out_of_range for an unknown id.
    FakeDevice& device(DeviceID id) { return devices_.at(id); }
    void removeDevice(DeviceID id) { devices_.erase(id); }
    // Changes the default output and tells the listeners.
    void switchDefault(std::optional<DeviceID> id) {
        default_ = id;
        notifyDefault();
    }
    // Changes the default without running any listener.
    void setDefaultSilently(std::optional<DeviceID> id) { default_ = id; }
    // The level as another program would set it.
    void changeLevel(DeviceID id, Control control, float level) {
        // Throws if the device or control is missing, and notifies even when the level is
        // unchanged.
        devices_.at(id).controls.at(control).level = level;
        notifyDevice(id);
    }

    void notifyDefault() { fire(std::nullopt); }
    void notifyDevice(DeviceID id) { fire(id); }

    int defaultListenerStatus = 0; // non-zero: registrations are refused
    // Every write that was taken, in order, including ones that left the level alone.
    std::vector<std::pair<Control, float>> writes;
    std::vector<bool> muteWrites;
    int listenerCount() const { return int(listeners_.size()); }

    // The server goes away (its devices and default with it) or comes back with `devices`.
    void stopServer() {
        available_ = false;
        devices_.clear();
        default_.reset();
        // Device listeners go with their devices; default-output listeners stay, and they are the
        // ones this notifyDefault reaches.
        std::erase_if(listeners_,
                      [](const auto& entry) { return entry.second.device.has_value(); });
        notifyDefault();
    }
    // Device listeners dropped by stopServer are not restored; the new devices need fresh
    // registrations.
    void startServer(std::map<DeviceID, FakeDevice> devices, std::optional<DeviceID> defaultID) {
        available_ = true;
        devices_ = std::move(devices);
        default_ = defaultID;
        notifyDefault();
    }

    bool isAvailable() const override { return available_; }
    std::vector<Device> devices() const override {
        std::vector<Device> list;
        for (const auto& [id, device] : devices_) {
            list.push_back(Device{id, device.name, device.outputChannels, device.transport});
        }
        return list;
    }
    std::optional<DeviceID> defaultOutput() const override { return default_; }
    // 5 for an unknown device; otherwise listeners run even if the id was already the default.
    int setDefaultOutput(DeviceID id) override {
        if (devices_.count(id) == 0) {
            return 5;
        }
        switchDefault(id);
        return 0;
    }
    std::optional<QString> name(DeviceID id) const override {
        const auto found = devices_.find(id);
        if (found == devices_.end()) {
            return std::nullopt;
        }
        return found->second.name;
    }
    bool hasVolume(DeviceID id, Control control) const override { return find(id, control); }
    bool isVolumeSettable(DeviceID id, Control control) const override {
        const auto* found = find(id, control);
        return found && found->settable;
    }
    std::optional<float> volume(DeviceID id, Control control) const override {
        const auto* found = find(id, control);
        if (!found) {
            return std::nullopt;
        }
        return found->level;
    }
    bool setVolume(DeviceID id, Control control, float level) override {
        // setVolume is non-const, so the object itself is mutable; the const comes only from
        // sharing find with the readers.
        auto* found = const_cast<VolumeControl*>(find(id, control));
        if (!found || !found->acceptsWrites) {
            return false;
        }
        writes.emplace_back(control, level);
        // With level 0.5, writing 0.5 is logged and returns true but runs no listener; writing 0.7
        // sets the level and runs that device's listeners.
        if (!found->keepsLevel && found->level != level) {
            found->level = level;
            notifyDevice(id);
        }
        return true;
    }
    bool hasMute(DeviceID id) const override {
        const auto found = devices_.find(id);
        return found != devices_.end() && found->second.mute.has_value();
    }
    std::optional<bool> mute(DeviceID id) const override {
        const auto found = devices_.find(id);
        return found == devices_.end() ? std::nullopt : found->second.mute;
    }
    int setMute(DeviceID id, bool muted) override {
        // Unlike the other members, an unknown id throws here.
        auto& device = devices_.at(id);
        muteWrites.push_back(muted);
        if (device.muteStatus != 0) {
            return device.muteStatus;
        }
        // A device with no mute control compares unequal to either value, so a write gives it one
        // and notifies.
        if (device.mute != muted) {
            device.mute = muted;
            notifyDevice(id);
        }
        return 0;
    }
    Registration addDefaultOutputListener(std::function<void()> listener) override {
        if (defaultListenerStatus != 0) {
            // Id 0 is never handed out, since next_ starts at 1.
            return Registration{0, defaultListenerStatus};
        }
        return add(std::nullopt, std::move(listener));
    }
    Registration addDeviceListener(DeviceID id, std::function<void()> listener) override {
        if (devices_.count(id) == 0) {
            // -5 for an unknown device, a different code from setDefaultOutput's.
            return Registration{0, -5};
        }
        return add(id, std::move(listener));
    }
    void removeListener(ListenerID id) override { listeners_.erase(id); }

private:
    // An empty device marks a default-output listener.
    struct Listener {
        std::optional<DeviceID> device;
        std::shared_ptr<std::function<void()>> work;
    };

    const VolumeControl* find(DeviceID id, Control control) const {
        const auto device = devices_.find(id);
        if (device == devices_.end()) {
            return nullptr;
        }
        const auto found = device->second.controls.find(control);
        return found == device->second.controls.end() ? nullptr : &found->second;
    }
    Registration add(std::optional<DeviceID> device, std::function<void()> listener) {
        // Ids rise from 1 and are never reused, even after removal.
        const ListenerID id = next_++;
        listeners_[id] =
            Listener{device, std::make_shared<std::function<void()>>(std::move(listener))};
        return Registration{id, 0};
    }
    void fire(std::optional<DeviceID> device) {
        // The shared_ptrs keep each function alive even if a listener removes it mid-round; ones
        // added during the round wait for the next fire.
        std::vector<std::shared_ptr<std::function<void()>>> due;
        for (const auto& [id, listener] : listeners_) {
            if (listener.device == device) {
                due.push_back(listener.work);
            }
        }
        for (const auto& work : due) {
            (*work)();
        }
    }

    std::map<DeviceID, FakeDevice> devices_;
    std::optional<DeviceID> default_;
    bool available_ = true;
    std::map<ListenerID, Listener> listeners_;
    ListenerID next_ = 1;
};

} // namespace quillmere::test
