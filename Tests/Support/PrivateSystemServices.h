#pragma once

#include "DBusMock.h"

#include "NotchCore/Bluetooth/BlueZDeviceSource.h"
#include "NotchCore/System/LiveSystemController.h"
#include "NotchCore/System/NetworkManagerSource.h"
#include "NotchCore/System/UPowerSource.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusVariant>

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

// Gives python3-dbusmock's networkmanager template a Wi-Fi device, wlan0, joined to an access
// point named `ssid` with `strength` (0...100). Empty on success, else the first call's error.
inline QString joinWiFi(const DBusMock& networkManager, const QString& ssid, uchar strength) {
    const QString mock = QString::fromLatin1(DBusMock::mockInterface);
    const QDBusMessage device = networkManager.call(
        QStringLiteral("/org/freedesktop"), mock, QStringLiteral("AddWiFiDevice"),
        {QStringLiteral("wifi0"), QStringLiteral("wlan0"), uint(100)});
    if (device.type() != QDBusMessage::ReplyMessage) {
        return "AddWiFiDevice: " + device.errorMessage();
    }
    const QString devicePath = device.arguments().constFirst().toString();
    const QDBusMessage point = networkManager.call(
        QStringLiteral("/org/freedesktop"), mock, QStringLiteral("AddAccessPoint"),
        {devicePath, QStringLiteral("ap0"), ssid, QStringLiteral("11:22:33:44:55:66"), uint(2),
         uint(2437), uint(54000), QVariant::fromValue(strength), uint(0)});
    if (point.type() != QDBusMessage::ReplyMessage) {
        return "AddAccessPoint: " + point.errorMessage();
    }
    // The template's device has no active access point of its own: join the one just added.
    const QDBusMessage joined =
        networkManager.call(devicePath, mock, QStringLiteral("AddProperty"),
                            {QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless"),
                             QStringLiteral("ActiveAccessPoint"),
                             QVariant::fromValue(QDBusVariant(QVariant::fromValue(
                                 QDBusObjectPath(point.arguments().constFirst().toString()))))});
    if (joined.type() != QDBusMessage::ReplyMessage) {
        return "AddProperty: " + joined.errorMessage();
    }
    return {};
}

} // namespace quillmere::test
