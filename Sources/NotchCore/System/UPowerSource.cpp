#include "NotchCore/System/UPowerSource.h"

#include "NotchCore/Support/Log.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>

#include <algorithm>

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
    : bus_(std::move(bus)), timeoutMs_(timeoutMs) {
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &UPowerSource::readAgain);
}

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
    cancelReading();
    retry_.stop();
    retryMs_ = firstRetryMs;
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
    cancelReading();
    retry_.stop();
    retryMs_ = firstRetryMs;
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
    if (!listening_ || left_) {
        return;
    }
    if (reading_) {
        readAgain_ = true;
        return;
    }
    retry_.stop();
    beginReading();
}

void UPowerSource::beginReading() {
    if (!bus_.isConnected()) {
        finish({}, false);
        return;
    }
    reading_ = true;
    ++round_;
    devices_.clear();
    unread_ = false;
    found_ = {};
    ask(QDBusMessage::createMethodCall(upowerService, upowerManagerPath, upowerManagerInterface,
                                       QStringLiteral("EnumerateDevices")),
        [](UPowerSource& self, const QDBusMessage& reply) { self.devicesListed(reply); });
}

void UPowerSource::cancelReading() {
    ++round_;
    reading_ = false;
    readAgain_ = false;
    if (call_) {
        call_->disconnect(this);
        call_->deleteLater();
        call_ = nullptr;
    }
}

void UPowerSource::ask(const QDBusMessage& message,
                       std::function<void(UPowerSource&, const QDBusMessage&)> done) {
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message, timeoutMs_), this);
    call_ = watcher;
    const quint64 round = round_;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, round, done = std::move(done)](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                if (round != round_ || !reading_) {
                    return;
                }
                call_ = nullptr;
                done(*this, finished->reply());
            });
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
    ask(SystemBusCalls::message(upowerService, devices_[index].path(), QStringLiteral("GetAll"),
                                {upowerDeviceInterface}),
        [index](UPowerSource& self, const QDBusMessage& reply) { self.deviceRead(index, reply); });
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
    ask(SystemBusCalls::message(upowerService, upowerManagerPath, QStringLiteral("Get"),
                                {upowerManagerInterface, QStringLiteral("OnBattery")}),
        [](UPowerSource& self, const QDBusMessage& onBattery) {
            if (SystemBusCalls::timedOut(onBattery)) {
                self.finish({}, true);
                return;
            }
            self.found_.onBattery =
                SystemBusCalls::propertyOf(onBattery).value_or(QVariant(false)).toBool();
            self.finish({true, self.found_}, false);
        });
}

void UPowerSource::finish(const Reading& reading, bool timedOut) {
    reading_ = false;
    last_ = reading;
    if (readAgain_) {
        // A notice came while this reading was under way: what it announced is read now.
        readAgain_ = false;
        retryMs_ = firstRetryMs;
        beginReading();
    } else if (timedOut) {
        retry_.start(retryMs_);
        retryMs_ = std::min(retryMs_ * 2, lastRetryMs);
    } else {
        retryMs_ = firstRetryMs;
    }
    if (changed_) {
        const auto changed = changed_;
        changed();
    }
}

} // namespace quillmere
