#pragma once

#include "NotchCore/System/BluetoothDeviceInfo.h"

#include <QList>

#include <functional>

namespace quillmere {

// Where the Bluetooth service reads the connected devices.
class BluetoothDeviceSource {
public:
    virtual ~BluetoothDeviceSource() = default;

    // The connected devices. Blocking, bounded in time, and safe to call off the main thread;
    // a failure gives an empty list.
    virtual QList<BluetoothDeviceInfo> read() const = 0;
    // `changed` runs on the main thread whenever the devices may have changed (main thread).
    virtual void watch(std::function<void()> changed) = 0;
    virtual void unwatch() = 0;
};

} // namespace quillmere
