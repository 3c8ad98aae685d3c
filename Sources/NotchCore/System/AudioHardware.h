#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace quillmere {

// The sound server's output devices as the system services see them: a mirror kept on the main
// thread, so every read answers at once without a round trip. Writes are handed to the server; the
// change they cause comes back through the device's listener. Main thread only.
class AudioHardware {
public:
    using DeviceID = std::uint32_t;
    // Identifies a registered listener; 0 is never handed out.
    using ListenerID = std::uint64_t;

    // The volume controls a device may have. `virtualMain` moves every channel together and keeps
    // the balance; `main` is a single hardware control; the channels are the first two.
    enum class Control { virtualMain, main, channel1, channel2 };

    struct Device {
        DeviceID id = 0;
        QString name;
        int outputChannels = 0;
        std::uint32_t transport = 0; // four-character transport code; 0 when unknown
    };

    virtual ~AudioHardware() = default;

    // Whether a sound server answers now. While none does, the mirror is empty and writes go
    // nowhere; the default output's listeners hear every change of this.
    virtual bool isAvailable() const = 0;

    // Every device in the server's order; empty while none is known.
    virtual std::vector<Device> devices() const = 0;
    // The default output; none while there is none or it is not known yet.
    virtual std::optional<DeviceID> defaultOutput() const = 0;
    // 0 on success, else a status number of the server.
    virtual int setDefaultOutput(DeviceID device) = 0;
    virtual std::optional<QString> name(DeviceID device) const = 0;

    virtual bool hasVolume(DeviceID device, Control control) const = 0;
    virtual bool isVolumeSettable(DeviceID device, Control control) const = 0;
    virtual std::optional<float> volume(DeviceID device, Control control) const = 0;
    // Whether the server took the write.
    virtual bool setVolume(DeviceID device, Control control, float level) = 0;

    virtual bool hasMute(DeviceID device) const = 0;
    virtual std::optional<bool> mute(DeviceID device) const = 0;
    // 0 on success, else a status number.
    virtual int setMute(DeviceID device, bool muted) = 0;

    // Listeners run on the main thread, never inside the call that registers them. A refused
    // registration gives the status as an error (a negative number) instead of an identifier.
    struct Registration {
        ListenerID id = 0;
        int status = 0;
        bool ok() const { return id != 0; }
    };
    // The default output changed (also from none to a device when the server is first read).
    virtual Registration addDefaultOutputListener(std::function<void()> listener) = 0;
    // The device's volume or mute changed.
    virtual Registration addDeviceListener(DeviceID device, std::function<void()> listener) = 0;
    virtual void removeListener(ListenerID id) = 0;
};

} // namespace quillmere
