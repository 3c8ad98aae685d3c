/*
 * Builds the services a `LiveSystemController` takes, each over in-memory state that the test
 * keeps through this struct's shared members. The constructor fills that state with a battery, a
 * Wi-Fi network, one default sink and one connected Bluetooth device. Each call to `make` hands
 * out new services over the same shared state. A test changes these members and the services read
 * the change. The scheduler is only referred to, so it must outlive both the struct and the
 * services.
 */
#pragma once

#include "FakeAudioHardware.h"
#include "FakeSystemSources.h"

#include "NotchCore/System/LiveSystemController.h"

namespace quillmere::test {

// The system controller's services over in-memory daemons and sound server, with a machine that
// runs on battery at 80 %, joined to a Wi-Fi network, one sink and one connected device. Device
// readings run at once, on the calling thread.
struct FakeSystemServices {
    explicit FakeSystemServices(Scheduler& scheduler) : scheduler(scheduler) {
        power->battery = PowerSource::Battery{80, 2, true, 0, 7200};
        network->wifi =
            NetworkSource::WiFi{true, -50, QStringLiteral("Home"), QStringLiteral("wlan0")};
        audio->addDevice(3, FakeAudioHardware::sink(QStringLiteral("Built-in Speakers"), 0.4f));
        audio->setDefaultSilently(3);
        bluetooth->devices = {BluetoothDeviceInfo{QStringLiteral("AA:BB"), QStringLiteral("Pods"),
                                                  true, 80, 70, 50, std::nullopt, 0x200E}};
    }

    // Runs the Bluetooth read and then its completion on the calling thread, so a reading is done
    // by the time the call returns. Tests then need no worker thread and no event loop.
    static void readAtOnce(std::function<QList<BluetoothDeviceInfo>()> read,
                           std::function<void(const QList<BluetoothDeviceInfo>&)> done) {
        done(read());
    }

    LiveSystemController::Services make() {
        LiveSystemController::Services services;
        // The power source gets the shared state itself, so `announce(*power, …)` from the test
        // reaches the service.
        services.power = std::make_unique<PowerService>(std::make_unique<FakePowerSource>(power));
        services.bluetooth = std::make_unique<BluetoothService>(bluetooth, scheduler,
                                                                &FakeSystemServices::readAtOnce);
        services.audio = std::make_unique<AudioRouteWatcher>(audio);
        services.volume = std::make_unique<VolumeService>(audio, scheduler);
        services.network =
            std::make_unique<NetworkService>(std::make_unique<FakeNetworkSource>(network));
        return services;
    }

    Scheduler& scheduler;
    // These are shared rather than owned by one service, so the test keeps reaching them after
    // `make` hands the services over.
    std::shared_ptr<FakePowerSource::State> power = std::make_shared<FakePowerSource::State>();
    std::shared_ptr<FakeNetworkSource::State> network =
        std::make_shared<FakeNetworkSource::State>();
    std::shared_ptr<FakeAudioHardware> audio = std::make_shared<FakeAudioHardware>();
    std::shared_ptr<FakeBluetoothDeviceSource> bluetooth =
        std::make_shared<FakeBluetoothDeviceSource>();
};

} // namespace quillmere::test
