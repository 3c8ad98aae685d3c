/*
 * Wires the machine's state services into the app model and turns their reports into live
 * activities in the notch. `Services::live` builds the six services, with one sound-server
 * hardware object shared by the route watcher and the volume service. `start` sets each service's
 * `onChange` and the model's control handlers, then starts the service. Power reports drive the
 * charging and low-battery activities through `band` and `lowThreshold_`, and Bluetooth lists
 * drive the device activity by comparing them with `knownDevices_`. The first report of each kind
 * only sets a baseline and presents nothing.
 */
#include "NotchCore/System/LiveSystemController.h"

#include "NotchCore/Bluetooth/BlueZDeviceSource.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/SharedPollScheduler.h"
#include "NotchCore/System/NetworkManagerSource.h"
#include "NotchCore/System/PulseAudioHardware.h"
#include "NotchCore/System/UPowerSource.h"

#include <algorithm>

namespace quillmere {

LiveSystemController::Services LiveSystemController::Services::live(Scheduler& scheduler,
                                                                    InotifyHub& inotify) {
    // Both the route watcher and the volume service get this one object, so they talk to the same
    // sound-server connection.
    const auto hardware = PulseAudioHardware::live(&inotify);
    Services services;
    services.power = std::make_unique<PowerService>(std::make_unique<UPowerSource>());
    services.bluetooth =
        std::make_unique<BluetoothService>(std::make_shared<BlueZDeviceSource>(), scheduler);
    services.audio = std::make_unique<AudioRouteWatcher>(hardware);
    services.volume = std::make_unique<VolumeService>(hardware, scheduler);
    services.network = std::make_unique<NetworkService>(std::make_unique<NetworkManagerSource>());
    services.focus =
        std::make_unique<FocusService>(FocusService::defaultRoot(), inotify, scheduler);
    return services;
}

LiveSystemController::LiveSystemController(AppModel& model, InotifyHub& inotify)
    : LiveSystemController(model, Services::live(SharedPollScheduler::shared(), inotify)) {}

LiveSystemController::LiveSystemController(AppModel& model, Services services)
    : model_(model), services_(std::move(services)) {}

LiveSystemController::~LiveSystemController() = default;

void LiveSystemController::start() {
    // The weak copy expires when `alive_` is destroyed with the controller, so a closure the model
    // or a service still holds then does nothing.
    std::weak_ptr<int> alive = alive_;
    // Every closure checks `alive` first: the model keeps its handlers after the controller goes.
    services_.power->onChange = [this, alive](const std::optional<PowerInfo>& info) {
        if (!alive.expired()) {
            apply(info);
        }
    };
    // The handler is set before `start`, so any report that `start` delivers already reaches it.
    services_.power->start();

    services_.bluetooth->onChange = [this, alive](const QList<BluetoothDeviceInfo>& devices) {
        if (!alive.expired()) {
            apply(devices);
        }
    };
    services_.bluetooth->start();

    services_.audio->onChange = [this, alive](const std::optional<QString>& name) {
        if (!alive.expired()) {
            outputChanged(name);
        }
    };
    services_.audio->start();

    services_.volume->onChange = [this, alive](const VolumeInfo& info) {
        if (!alive.expired()) {
            model_.setVolume(info);
        }
    };
    services_.volume->start();
    model_.volumeHandler = [this, alive](float level) {
        if (!alive.expired()) {
            services_.volume->setLevel(level);
        }
    };
    model_.muteHandler = [this, alive](bool muted) {
        if (!alive.expired()) {
            services_.volume->setMuted(muted);
        }
    };

    services_.network->onChange = [this, alive](const NetworkInfo& info) {
        if (!alive.expired()) {
            model_.setNetwork(info);
        }
    };
    services_.network->start();
    model_.requestNetworkName = [this, alive] {
        if (!alive.expired()) {
            services_.network->requestNameAccess();
        }
    };
    model_.wifiHandler = [this, alive](bool on) {
        if (!alive.expired()) {
            services_.network->setWiFiPower(on);
        }
    };

    // A `Services` value built by the caller may leave `focus` empty. The model's focus
    // availability is then left as it was.
    if (services_.focus) {
        services_.focus->onChange = [this, alive](const FocusInfo& info) {
            if (!alive.expired()) {
                model_.setFocus(info);
            }
        };
        services_.focus->start();
        model_.setIsFocusAvailable(services_.focus->isAvailable());
    }

    qCInfo(Log::system(), "Системные сервисы запущены");
}

// The model's volume, mute and Wi-Fi handlers stay set after this, and they still reach the
// stopped services.
void LiveSystemController::stop() {
    services_.power->stop();
    services_.bluetooth->stop();
    services_.audio->stop();
    services_.volume->stop();
    services_.network->stop();
    if (services_.focus) {
        services_.focus->stop();
    }
}

void LiveSystemController::recheckAccess() {
    // Only the focus database needs a permission.
    if (services_.focus) {
        services_.focus->recheck();
        model_.setIsFocusAvailable(services_.focus->isAvailable());
    }
}

// Keeps the last threshold that is at least `percent`, which is the tightest band. For 8: 20
// matches, then 10 matches, and 5 does not, so the result is 10. For 25 nothing matches and the
// result is empty. For 5 the result is 5.
std::optional<int> LiveSystemController::band(int percent) {
    std::optional<int> found;
    for (const int threshold : lowThresholds) {
        if (percent <= threshold) {
            found = threshold;
        }
    }
    return found;
}

void LiveSystemController::apply(const std::optional<PowerInfo>& reported) {
    if (!reported) {
        // No battery: nothing of it is shown, and a battery that comes (back) later is a first
        // report again, not a plug being pulled or pushed.
        model_.setPower(std::nullopt);
        sawFirstPower_ = false;
        lowThreshold_.reset();
        model_.endActivity(NotchActivity::Kind::charging);
        model_.endActivity(NotchActivity::Kind::lowBattery);
        return;
    }
    const PowerInfo& info = *reported;
    // This is read before `setPower`, so it holds the previous plug state.
    const bool wasPluggedIn = model_.power() && model_.power()->isPluggedIn;
    model_.setPower(info);
    // The baseline band keeps a machine that starts at 15% from announcing low battery at once:
    // the stored band is 20, and the next report at 15% finds the same band.
    if (!sawFirstPower_) {
        sawFirstPower_ = true;
        lowThreshold_ = band(info.percent);
        return;
    }
    if (info.isPluggedIn && !wasPluggedIn) {
        qCInfo(Log::system(), "Питание подключено, заряд %ld%%", long(info.percent));
        lowThreshold_.reset();
        model_.present(NotchActivity::charging(info));
    } else if (!info.isPluggedIn && wasPluggedIn) {
        qCInfo(Log::system(), "Питание отключено, заряд %ld%%", long(info.percent));
        model_.endActivity(NotchActivity::Kind::charging);
    } else if (model_.activity() && model_.activity()->kind() == NotchActivity::Kind::charging) {
        model_.present(NotchActivity::charging(info));
    }
    // A report that changes the plug state also goes through the low-battery check.
    checkLowBattery(info);
}

void LiveSystemController::checkLowBattery(const PowerInfo& info) {
    if (info.isPluggedIn) {
        lowThreshold_.reset();
        return;
    }
    // Only a change of band while unplugged presents again, whether the charge falls or rises.
    // Falling from 19% to 15% stays in band 20 and presents nothing. Falling to 9% moves to band
    // 10 and presents. Rising above 20% clears the band.
    const auto current = band(info.percent);
    if (!current) {
        lowThreshold_.reset();
        return;
    }
    if (current == lowThreshold_) {
        return;
    }
    lowThreshold_ = current;
    qCInfo(Log::system(), "Низкий заряд: %ld%%", long(info.percent));
    model_.present(NotchActivity::lowBattery(info));
}

void LiveSystemController::apply(const QList<BluetoothDeviceInfo>& devices) {
    // The copy is taken before `setDevices`, so a device that has just vanished can be told apart
    // from one that was never listed.
    const QList<BluetoothDeviceInfo> previous = model_.devices();
    model_.setDevices(devices);
    // Every path ends by rebuilding the known set from the current list, so the next report is
    // compared with this one.
    const auto remember = [this, &devices] {
        knownDevices_.clear();
        for (const auto& device : devices) {
            knownDevices_.insert(device.id);
        }
        sawFirstDevices_ = true;
    };
    if (!sawFirstDevices_) {
        remember();
        return;
    }
    // Only the first unknown device is presented. `remember` then marks every current device as
    // known, so a second newcomer in the same report gets no activity.
    for (const auto& device : devices) {
        if (!knownDevices_.contains(device.id)) {
            qCInfo(Log::bluetooth(), "Подключено: %s, заряд %ld", qUtf8Printable(device.name),
                   long(device.lowestLevel().value_or(-1)));
            model_.present(NotchActivity::device(device));
            remember();
            return;
        }
    }
    const auto& shown = model_.activity();
    const BluetoothDeviceInfo* shownDevice = shown ? shown->bluetoothDeviceInfo() : nullptr;
    // An existing activity is updated or ended only when it is a device activity.
    if (!shownDevice || shown->kind() != NotchActivity::Kind::device) {
        remember();
        return;
    }
    const BluetoothDeviceInfo current = *shownDevice;
    const auto sameID = [&current](const BluetoothDeviceInfo& device) {
        return device.id == current.id;
    };
    const auto now = std::find_if(devices.begin(), devices.end(), sameID);
    if (now != devices.end()) {
        // The device is presented again only when its record changed, for example its charge.
        if (*now != current) {
            model_.present(NotchActivity::device(*now));
        }
    } else if (std::any_of(previous.begin(), previous.end(), sameID)) {
        qCInfo(Log::bluetooth(), "Отключено: %s", qUtf8Printable(current.name));
        model_.endActivity(NotchActivity::Kind::device);
    }
    remember();
}

void LiveSystemController::outputChanged(const std::optional<QString>& name) {
    qCInfo(Log::system(), "Вывод звука: %s",
           name ? qUtf8Printable(*name) : qUtf8Printable(QStringLiteral("—")));
    // The device list is read again `outputRefreshDelay` later, not at once.
    services_.bluetooth->refreshSoon(outputRefreshDelay);
}

} // namespace quillmere
