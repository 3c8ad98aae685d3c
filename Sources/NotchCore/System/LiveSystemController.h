#pragma once

#include "NotchCore/Bluetooth/BluetoothService.h"
#include "NotchCore/System/AudioRouteWatcher.h"
#include "NotchCore/System/BluetoothDeviceInfo.h"
#include "NotchCore/System/FocusService.h"
#include "NotchCore/System/NetworkService.h"
#include "NotchCore/System/PowerService.h"
#include "NotchCore/System/SystemController.h"
#include "NotchCore/System/VolumeService.h"

#include <QSet>
#include <QString>

#include <array>
#include <memory>
#include <optional>

namespace quillmere {

class AppModel;
class InotifyHub;
class Scheduler;

// The hub of the control module: starts and stops the machine's state services together, copies
// every report into the model, gives the model the operations that change the machine (volume,
// mute, Wi-Fi) and decides three live activities: charging, low battery and a newly connected
// Bluetooth device. Main thread only.
class LiveSystemController final : public SystemController {
public:
    struct Services {
        std::unique_ptr<PowerService> power;
        std::unique_ptr<BluetoothService> bluetooth;
        std::unique_ptr<AudioRouteWatcher> audio;
        std::unique_ptr<VolumeService> volume;
        std::unique_ptr<NetworkService> network;
        std::unique_ptr<FocusService> focus;

        // This machine's: the system bus's power, network and Bluetooth daemons, the sound
        // server and the focus database, whose files are watched through `inotify`.
        static Services live(Scheduler& scheduler, InotifyHub& inotify);
    };

    // The live services on the main thread's scheduler; `inotify` must outlive them.
    LiveSystemController(AppModel& model, InotifyHub& inotify);
    LiveSystemController(AppModel& model, Services services);
    ~LiveSystemController() override;
    LiveSystemController(const LiveSystemController&) = delete;
    LiveSystemController& operator=(const LiveSystemController&) = delete;

    void start() override;
    void stop() override;
    void recheckAccess() override;
    bool isFocusAvailable() const { return services_.focus && services_.focus->isAvailable(); }

    // Reports, as the services deliver them; no power record: the machine has no battery.
    void apply(const std::optional<PowerInfo>& reported);
    void apply(const QList<BluetoothDeviceInfo>& devices);
    void outputChanged(const std::optional<QString>& name);

    const std::optional<int>& lowThreshold() const { return lowThreshold_; }

    static constexpr std::array lowThresholds{20, 10, 5};
    // The device list is read again this long after the default output changed.
    static constexpr double outputRefreshDelay = 2.0;

    // The low-battery band `percent` lies in: the last of 20, 10, 5 at or above it.
    static std::optional<int> band(int percent);

private:
    void checkLowBattery(const PowerInfo& info);

    AppModel& model_;
    Services services_;
    bool sawFirstPower_ = false;
    bool sawFirstDevices_ = false;
    QSet<QString> knownDevices_;
    std::optional<int> lowThreshold_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0); // held weakly by every closure
};

} // namespace quillmere
