#include "NotchCore/System/UPowerSource.h"

#include "NotchCore/System/SystemBusCalls.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>

namespace quillmere {

namespace {

const QString service = QStringLiteral("org.freedesktop.UPower");
const QString managerPath = QStringLiteral("/org/freedesktop/UPower");
const QString managerInterface = QStringLiteral("org.freedesktop.UPower");
const QString deviceInterface = QStringLiteral("org.freedesktop.UPower.Device");
constexpr std::uint32_t batteryType = 2;
// More devices than any machine has: a daemon that lists more is not read further.
constexpr int deviceLimit = 256;

// None when the daemon does not answer (not running, say).
std::optional<QList<QDBusObjectPath>> devicePaths(const QDBusConnection& bus) {
    const QDBusMessage call = QDBusMessage::createMethodCall(service, managerPath, managerInterface,
                                                             QStringLiteral("EnumerateDevices"));
    const QDBusMessage reply = bus.call(call, QDBus::Block, SystemBusCalls::timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return std::nullopt;
    }
    QList<QDBusObjectPath> paths;
    const QVariant first = reply.arguments().first();
    if (first.canConvert<QDBusArgument>()) {
        first.value<QDBusArgument>() >> paths;
    }
    return paths;
}

} // namespace

UPowerSource::UPowerSource(QDBusConnection bus) : bus_(std::move(bus)) {}

UPowerSource::~UPowerSource() {
    stop();
}

bool UPowerSource::start(std::function<void()> changed) {
    if (listening_) {
        return true;
    }
    if (!bus_.isConnected()) {
        return false;
    }
    changed_ = std::move(changed);
    const bool added = bus_.connect(service, managerPath, managerInterface,
                                    QStringLiteral("DeviceAdded"), this, SLOT(somethingChanged()));
    const bool removed =
        bus_.connect(service, managerPath, managerInterface, QStringLiteral("DeviceRemoved"), this,
                     SLOT(somethingChanged()));
    // Any object of the daemon: the manager's OnBattery and every device's figures.
    const bool properties =
        bus_.connect(service, QString(), QStringLiteral("org.freedesktop.DBus.Properties"),
                     QStringLiteral("PropertiesChanged"), this, SLOT(somethingChanged()));
    listening_ = true;
    if (!(added && removed && properties)) {
        stop();
        return false;
    }
    return true;
}

void UPowerSource::stop() {
    if (!listening_) {
        return;
    }
    bus_.disconnect(service, managerPath, managerInterface, QStringLiteral("DeviceAdded"), this,
                    SLOT(somethingChanged()));
    bus_.disconnect(service, managerPath, managerInterface, QStringLiteral("DeviceRemoved"), this,
                    SLOT(somethingChanged()));
    bus_.disconnect(service, QString(), QStringLiteral("org.freedesktop.DBus.Properties"),
                    QStringLiteral("PropertiesChanged"), this, SLOT(somethingChanged()));
    listening_ = false;
    changed_ = nullptr;
}

void UPowerSource::somethingChanged() {
    if (changed_) {
        const auto changed = changed_;
        changed();
    }
}

PowerSource::Reading UPowerSource::read() const {
    if (!bus_.isConnected()) {
        return {};
    }
    const auto paths = devicePaths(bus_);
    if (!paths) {
        return {};
    }
    int examined = 0;
    for (const QDBusObjectPath& path : *paths) {
        if (++examined > deviceLimit) {
            break;
        }
        const QVariantMap device =
            SystemBusCalls::properties(bus_, service, path.path(), deviceInterface);
        if (device.value(QStringLiteral("Type")).toUInt() != batteryType ||
            !device.value(QStringLiteral("PowerSupply")).toBool() ||
            !device.value(QStringLiteral("IsPresent"), true).toBool()) {
            continue;
        }
        Battery battery;
        battery.percentage = device.value(QStringLiteral("Percentage")).toDouble();
        battery.state = device.value(QStringLiteral("State")).toUInt();
        battery.timeToFull = device.value(QStringLiteral("TimeToFull")).toLongLong();
        battery.timeToEmpty = device.value(QStringLiteral("TimeToEmpty")).toLongLong();
        battery.onBattery = SystemBusCalls::property(bus_, service, managerPath, managerInterface,
                                                     QStringLiteral("OnBattery"))
                                .value_or(QVariant(false))
                                .toBool();
        return {true, battery};
    }
    return {true, std::nullopt};
}

} // namespace quillmere
