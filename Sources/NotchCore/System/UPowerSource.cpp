#include "NotchCore/System/UPowerSource.h"

#include "NotchCore/Support/Log.h"

#include <QDBusArgument>
#include <QDBusMessage>

namespace quillmere {

namespace {

const QString upowerService = QStringLiteral("org.freedesktop.UPower");
const QString upowerManagerPath = QStringLiteral("/org/freedesktop/UPower");
const QString upowerManagerInterface = QStringLiteral("org.freedesktop.UPower");
const QString upowerDeviceInterface = QStringLiteral("org.freedesktop.UPower.Device");
constexpr std::uint32_t upowerBatteryType = 2;
// More devices than any machine has: a daemon that lists more is not read further.
constexpr int upowerDeviceLimit = 256;

QList<QDBusObjectPath> listedPaths(const QDBusMessage& reply) {
    QList<QDBusObjectPath> paths;
    const QVariant first = reply.arguments().first();
    if (first.canConvert<QDBusArgument>()) {
        first.value<QDBusArgument>() >> paths;
    }
    return paths;
}

} // namespace

UPowerSource::UPowerSource(QDBusConnection bus, int timeoutMs)
    : bus_(bus), reading_(bus, timeoutMs, [this] { readAgain(); }) {}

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
    const bool added = bus_.connect(upowerService, upowerManagerPath, upowerManagerInterface,
                                    QStringLiteral("DeviceAdded"), this, SLOT(somethingChanged()));
    const bool removed =
        bus_.connect(upowerService, upowerManagerPath, upowerManagerInterface,
                     QStringLiteral("DeviceRemoved"), this, SLOT(somethingChanged()));
    // Any object of the daemon: the manager's OnBattery and every device's figures.
    const bool properties =
        bus_.connect(upowerService, QString(), QStringLiteral("org.freedesktop.DBus.Properties"),
                     QStringLiteral("PropertiesChanged"), this, SLOT(somethingChanged()));
    listening_ = true;
    if (!(added && removed && properties)) {
        stop();
        return false;
    }
    // The signals above say nothing when the daemon itself ends, comes back or is replaced.
    watcher_ = new QDBusServiceWatcher(upowerService, bus_,
                                       QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this, &UPowerSource::ownerChanged);
    readAgain();
    return true;
}

void UPowerSource::stop() {
    if (!listening_) {
        return;
    }
    bus_.disconnect(upowerService, upowerManagerPath, upowerManagerInterface,
                    QStringLiteral("DeviceAdded"), this, SLOT(somethingChanged()));
    bus_.disconnect(upowerService, upowerManagerPath, upowerManagerInterface,
                    QStringLiteral("DeviceRemoved"), this, SLOT(somethingChanged()));
    bus_.disconnect(upowerService, QString(), QStringLiteral("org.freedesktop.DBus.Properties"),
                    QStringLiteral("PropertiesChanged"), this, SLOT(somethingChanged()));
    if (watcher_) {
        // Later: stop may be called from the watcher's own signal.
        watcher_->disconnect(this);
        watcher_->deleteLater();
        watcher_ = nullptr;
    }
    reading_.cancel();
    last_ = {};
    left_ = false;
    listening_ = false;
    changed_ = nullptr;
}

void UPowerSource::somethingChanged() {
    readAgain();
}

void UPowerSource::ownerChanged(const QString&, const QString&, const QString& newOwner) {
    left_ = newOwner.isEmpty();
    // Whatever was being asked was asked of the daemon before.
    reading_.cancel();
    if (!left_) {
        qCInfo(Log::system(), "Служба питания на шине");
        readAgain();
        return;
    }
    qCInfo(Log::system(), "Служба питания ушла с шины");
    // Known to be gone rather than slow to answer: no battery is known, and nothing is asked
    // (a call could start the daemon again where the bus starts services on demand).
    last_ = {true, std::nullopt};
    if (changed_) {
        const auto changed = changed_;
        changed();
    }
}

void UPowerSource::readAgain() {
    if (listening_ && !left_ && reading_.request()) {
        beginReading();
    }
}

void UPowerSource::beginReading() {
    if (!bus_.isConnected()) {
        finish({}, false);
        return;
    }
    reading_.begin();
    devices_.clear();
    unread_ = false;
    found_ = {};
    reading_.ask(QDBusMessage::createMethodCall(upowerService, upowerManagerPath,
                                                upowerManagerInterface,
                                                QStringLiteral("EnumerateDevices")),
                 [this](const QDBusMessage& reply) { devicesListed(reply); });
}

void UPowerSource::devicesListed(const QDBusMessage& reply) {
    // None when the daemon does not answer (not running, say).
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        finish({}, SystemBusCalls::timedOut(reply));
        return;
    }
    devices_ = listedPaths(reply);
    if (devices_.size() > upowerDeviceLimit) {
        devices_.resize(upowerDeviceLimit);
    }
    readDevice(0);
}

void UPowerSource::readDevice(int index) {
    if (index >= devices_.size()) {
        // The device that could not be read may be the battery: no answer, rather than none.
        finish(unread_ ? Reading{} : Reading{true, std::nullopt}, false);
        return;
    }
    reading_.ask(SystemBusCalls::message(upowerService, devices_[index].path(),
                                         QStringLiteral("GetAll"), {upowerDeviceInterface}),
                 [this, index](const QDBusMessage& reply) { deviceRead(index, reply); });
}

void UPowerSource::deviceRead(int index, const QDBusMessage& reply) {
    // A daemon that keeps one device waiting keeps the others too: asked again later, whole.
    if (SystemBusCalls::timedOut(reply)) {
        finish({}, true);
        return;
    }
    const QVariantMap device = SystemBusCalls::propertiesOf(reply);
    if (device.isEmpty()) {
        unread_ = true;
        readDevice(index + 1);
        return;
    }
    if (device.value(QStringLiteral("Type")).toUInt() != upowerBatteryType ||
        !device.value(QStringLiteral("PowerSupply")).toBool() ||
        !device.value(QStringLiteral("IsPresent"), true).toBool()) {
        readDevice(index + 1);
        return;
    }
    found_.percentage = device.value(QStringLiteral("Percentage")).toDouble();
    found_.state = device.value(QStringLiteral("State")).toUInt();
    found_.timeToFull = device.value(QStringLiteral("TimeToFull")).toLongLong();
    found_.timeToEmpty = device.value(QStringLiteral("TimeToEmpty")).toLongLong();
    reading_.ask(SystemBusCalls::message(upowerService, upowerManagerPath, QStringLiteral("Get"),
                                         {upowerManagerInterface, QStringLiteral("OnBattery")}),
                 [this](const QDBusMessage& onBattery) {
                     if (SystemBusCalls::timedOut(onBattery)) {
                         finish({}, true);
                         return;
                     }
                     found_.onBattery =
                         SystemBusCalls::propertyOf(onBattery).value_or(QVariant(false)).toBool();
                     finish({true, found_}, false);
                 });
}

void UPowerSource::finish(const Reading& reading, bool timedOut) {
    last_ = reading;
    if (reading_.finish(timedOut)) {
        // A notice came while this reading was under way: what it announced is read now.
        beginReading();
    }
    if (changed_) {
        const auto changed = changed_;
        changed();
    }
}

} // namespace quillmere
