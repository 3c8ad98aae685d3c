#pragma once

#include <QString>

#include <optional>

namespace quillmere {

// One connected Bluetooth device with the battery levels it reports, in per cent.
struct BluetoothDeviceInfo {
    QString id; // the device's address, or its name where no address is reported
    QString name;
    bool isConnected = false;
    std::optional<int> left;
    std::optional<int> right;
    std::optional<int> caseLevel;
    std::optional<int> single; // a device with one battery
    std::optional<int> productID;

    // The lowest of the left, right and single levels; the case never counts.
    std::optional<int> lowestLevel() const;
    bool isEarbuds() const { return left.has_value() || right.has_value(); }
    QString symbol() const;

    friend bool operator==(const BluetoothDeviceInfo&, const BluetoothDeviceInfo&) = default;
};

} // namespace quillmere
