#pragma once

#include "NotchCore/Media/NowPlayingInfo.h"
#include "NotchCore/Notifications/NotchNotification.h"
#include "NotchCore/System/BluetoothDeviceInfo.h"
#include "NotchCore/System/FocusInfo.h"
#include "NotchCore/System/PowerInfo.h"
#include "NotchCore/System/VolumeInfo.h"
#include "NotchCore/Tools/TimerInfo.h"
#include "NotchCore/Voice/VoicePhase.h"

#include <array>
#include <optional>
#include <variant>

namespace quillmere {

class Appearance;

// One live activity of the collapsed notch: its kind and the record it shows. Priority, duration,
// width and overlay height are fixed per kind; the timer and voice kinds also look at their
// record (a finished timer and a failed dictation are short notices, the others persistent).
// Two activities are equal when their kinds and records are equal.
class NotchActivity {
public:
    // The kinds without their records, in this order; the key of the remembered activities.
    enum class Kind {
        charging,
        lowBattery,
        device,
        media,
        notification,
        volume,
        focus,
        timer,
        voice
    };
    static constexpr std::array allKinds{Kind::charging, Kind::lowBattery,   Kind::device,
                                         Kind::media,    Kind::notification, Kind::volume,
                                         Kind::focus,    Kind::timer,        Kind::voice};

    static NotchActivity charging(const PowerInfo& info) { return {Kind::charging, info}; }
    static NotchActivity lowBattery(const PowerInfo& info) { return {Kind::lowBattery, info}; }
    static NotchActivity device(const BluetoothDeviceInfo& info) { return {Kind::device, info}; }
    static NotchActivity media(const NowPlayingInfo& info) { return {Kind::media, info}; }
    static NotchActivity notification(const NotchNotification& info) {
        return {Kind::notification, info};
    }
    static NotchActivity volume(const VolumeInfo& info) { return {Kind::volume, info}; }
    static NotchActivity focus(const FocusInfo& info) { return {Kind::focus, info}; }
    static NotchActivity timer(const TimerInfo& info) { return {Kind::timer, info}; }
    static NotchActivity voice(const VoicePhase& phase) { return {Kind::voice, phase}; }

    Kind kind() const { return kind_; }

    // The record, or nullptr when the activity is of another kind. `powerInfo` serves both the
    // charging and the low-battery kinds.
    const PowerInfo* powerInfo() const { return std::get_if<PowerInfo>(&payload_); }
    const BluetoothDeviceInfo* bluetoothDeviceInfo() const {
        return std::get_if<BluetoothDeviceInfo>(&payload_);
    }
    const NowPlayingInfo* nowPlayingInfo() const { return std::get_if<NowPlayingInfo>(&payload_); }
    const NotchNotification* notchNotification() const {
        return std::get_if<NotchNotification>(&payload_);
    }
    const VolumeInfo* volumeInfo() const { return std::get_if<VolumeInfo>(&payload_); }
    const FocusInfo* focusInfo() const { return std::get_if<FocusInfo>(&payload_); }
    const TimerInfo* timerInfo() const { return std::get_if<TimerInfo>(&payload_); }
    const VoicePhase* voicePhase() const { return std::get_if<VoicePhase>(&payload_); }

    // Larger wins.
    int priority() const;
    // Seconds a short notice stays; 0 for a persistent activity.
    double duration() const;
    bool isPersistent() const { return duration() == 0; }
    // Points the collapsed notch gains at the closed style `rich`.
    double extraWidth() const;
    // The content height of the open panel while the activity is shown: the device panel's
    // height for a device, none for every other kind.
    std::optional<double> expandedHeight(const Appearance& appearance) const;

    friend bool operator==(const NotchActivity&, const NotchActivity&) = default;

private:
    using Payload = std::variant<PowerInfo, BluetoothDeviceInfo, NowPlayingInfo, NotchNotification,
                                 VolumeInfo, FocusInfo, TimerInfo, VoicePhase>;

    NotchActivity(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

    Kind kind_;
    Payload payload_;
};

// The kind's case name ("charging"...), for logs and tests.
QString rawValue(NotchActivity::Kind kind);

} // namespace quillmere
