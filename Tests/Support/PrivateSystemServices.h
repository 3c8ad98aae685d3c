#pragma once

#include "NotchCore/Bluetooth/BlueZDeviceSource.h"
#include "NotchCore/System/LiveSystemController.h"
#include "NotchCore/System/NetworkManagerSource.h"
#include "NotchCore/System/UPowerSource.h"

#include <QDBusConnection>

#include <memory>

namespace quillmere::test {

// The system controller's live services over a test's own system bus (a connection to a
// PrivateBus) and sound server (`audio`), on `scheduler`; no focus database. Header only, so the
// benchmarks can use it too.
inline LiveSystemController::Services privateSystemServices(const QDBusConnection& systemBus,
                                                            std::shared_ptr<AudioHardware> audio,
                                                            Scheduler& scheduler) {
    LiveSystemController::Services services;
    services.power = std::make_unique<PowerService>(std::make_unique<UPowerSource>(systemBus));
    services.bluetooth = std::make_unique<BluetoothService>(
        std::make_shared<BlueZDeviceSource>(systemBus), scheduler);
    services.audio = std::make_unique<AudioRouteWatcher>(audio);
    services.volume = std::make_unique<VolumeService>(audio, scheduler);
    services.network =
        std::make_unique<NetworkService>(std::make_unique<NetworkManagerSource>(systemBus));
    return services;
}

} // namespace quillmere::test
