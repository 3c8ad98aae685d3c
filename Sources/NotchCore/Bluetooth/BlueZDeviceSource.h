#pragma once

#include "NotchCore/Bluetooth/BluetoothDeviceSource.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <optional>

namespace quillmere {

// The Bluetooth daemon on the system bus (BlueZ): every connected device with its address,
// alias, battery and product id (from its modalias).
class BlueZDeviceSource final : public QObject, public BluetoothDeviceSource {
    Q_OBJECT

public:
    explicit BlueZDeviceSource(QDBusConnection bus = QDBusConnection::systemBus());
    ~BlueZDeviceSource() override;

    QList<BluetoothDeviceInfo> read() const override;
    void watch(std::function<void()> changed) override;
    void unwatch() override;

    // The product id of a modalias such as "usb:v05ACp200Ed0100"; none when it has none.
    static std::optional<int> productID(const QString& modalias);

    // A reading waits this long for the daemon, at most.
    static constexpr int timeoutMs = 5000;
    // Objects of the daemon a reading looks at, at most.
    static constexpr int objectLimit = 4096;

private slots:
    void somethingChanged();

private:
    QDBusConnection bus_;
    std::function<void()> changed_;
    bool watching_ = false;
};

} // namespace quillmere
