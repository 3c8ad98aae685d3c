#include "NotchCore/System/UPowerSource.h"

#include "NotchCore/Support/Log.h"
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
    // The signals above say nothing when the daemon itself ends, comes back or is replaced.
    watcher_ =
        new QDBusServiceWatcher(service, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this, &UPowerSource::ownerChanged);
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
    if (watcher_) {
        // Later: stop may be called from the watcher's own signal.
        watcher_->disconnect(this);
        watcher_->deleteLater();
        watcher_ = nullptr;
    }
    left_ = false;
    listening_ = false;
    changed_ = nullptr;
}

void UPowerSource::somethingChanged() {
    if (changed_) {
        const auto changed = changed_;
        changed();
    }
}

void UPowerSource::ownerChanged(const QString&, const QString&, const QString& newOwner) {
    left_ = newOwner.isEmpty();
    if (left_) {
        qCInfo(Log::system(), "Служба питания ушла с шины");
    } else {
        qCInfo(Log::system(), "Служба питания на шине");
    }
    somethingChanged();
}

PowerSource::Reading UPowerSource::read() const {
    // Known to be gone rather than slow to answer: no battery is known, and nothing is asked
    // (a call could start the daemon again where the bus starts services on demand).
    if (left_) {
        return {true, std::nullopt};
    }
    if (!bus_.isConnected()) {
        return {};
    }
    const auto paths = devicePaths(bus_);
    if (!paths) {
        return {};
    }
    int examined = 0;
    bool unread = false;
    for (const QDBusObjectPath& path : *paths) {
        if (++examined > deviceLimit) {
            break;
        }
        const QVariantMap device =
            SystemBusCalls::properties(bus_, service, path.path(), deviceInterface);
        if (device.isEmpty()) {
            unread = true;
            continue;
        }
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
    // The device that could not be read may be the battery: no answer, rather than none.
    if (unread) {
        return {};
    }
    return {true, std::nullopt};
}

} // namespace quillmere
