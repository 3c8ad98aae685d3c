#pragma once

#include "NotchCore/Support/Scheduler.h"
#include "NotchCore/System/AudioHardware.h"
#include "NotchCore/System/VolumeInfo.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillmere {

// Mute for a device without a mute control: the level is remembered and the volume set to 0.
struct SoftMute {
    std::optional<float> remembered; // present exactly while soft-muted

    bool isMuted() const { return remembered.has_value(); }
    // The level to write (0), or none when already muted.
    std::optional<float> mute(float current);
    // The level to write back; forgets.
    float unmute();
    // A level the user set above silence ends the soft mute.
    void levelSet(float level);
    void reset() { remembered.reset(); }

    friend bool operator==(const SoftMute&, const SoftMute&) = default;
};

// Watches and changes the volume and mute of the default output, reporting a VolumeInfo on every
// change. Copes with a device without mute (soft mute) and with one that reports a volume but
// ignores writes (found out 250 ms after a write; then reported as not controllable). While no
// sound server answers, the last level is reported as not controllable and nothing is written.
// Main thread only.
class VolumeService {
public:
    VolumeService(std::shared_ptr<AudioHardware> hardware, Scheduler& scheduler);
    ~VolumeService();
    VolumeService(const VolumeService&) = delete;
    VolumeService& operator=(const VolumeService&) = delete;

    std::function<void(const VolumeInfo&)> onChange;

    // Listens for default-output changes and binds the current output, which reports once.
    void start();
    void stop();
    // Reports nothing itself: the device's listener does.
    void setLevel(float level);
    void setMuted(bool muted);
    VolumeInfo read() const;

    bool ignoresWrites() const { return ignoresWrites_; }
    const SoftMute& softMute() const { return soft_; }
    AudioHardware::DeviceID device() const { return device_; }

    static constexpr float levelTolerance = 0.05f;
    static constexpr float fallbackLevel = 0.25f;
    static constexpr float silence = 0.001f;
    static constexpr double verificationDelay = 0.25;

    static bool showsMuted(std::optional<bool> hardware, bool soft, bool writesIgnored);
    static bool writeIgnored(float before, float asked, float actual);
    static float levelToRemember(float current);
    // A level within 0...1; not-a-number is silence.
    static float clampLevel(float level);
    static float levelToRestore(std::optional<float> remembered);

private:
    using Control = AudioHardware::Control;

    void attachSystemListener();
    void rebind();
    void attachDeviceListeners();
    void detachDeviceListeners();
    void report();

    std::optional<float> readFloat(Control control) const;
    std::optional<float> readLevel() const;
    std::optional<bool> readMute() const;
    bool canControl() const;
    bool write(Control control, float value);
    bool writeChain(float level);
    // Steps 2 to 5 of setLevel for an already clamped level.
    void applyLevel(float level);
    void verify(float asked, std::optional<float> before);
    void giveUpControl();
    void softMute(bool muted);

    std::shared_ptr<AudioHardware> hardware_;
    Scheduler& scheduler_;
    AudioHardware::DeviceID device_ = 0;
    bool ignoresWrites_ = false;
    SoftMute soft_;
    int checkTicket_ = 0;
    std::vector<AudioHardware::ListenerID> deviceListeners_;
    AudioHardware::ListenerID systemListener_ = 0;
    VolumeInfo lastReported_{0.5f, false, QString(), true};
    ScheduledTask check_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0); // held weakly by callbacks
};

} // namespace quillmere
