/*
 * Reads Wi-Fi and the network path from NetworkManager over D-Bus without blocking. Daemon signals
 * start a zero-delay timer, settle() asks reading_ for a reading, and beginReading() runs a chain
 * of asynchronous calls: the manager's properties, the primary connection's type, each device
 * until the first Wi-Fi one, its active access point, and that point's properties. Each step
 * stores into manager_, devices_, path_ and found_, and every branch ends in finish(), which
 * publishes found_ as wifi_ and reports through the handlers given to start(). A step that timed
 * out ends the reading without touching what was published.
 */
#include "NotchCore/System/NetworkManagerSource.h"

#include "NotchCore/Support/Log.h"
#include "NotchCore/System/NetworkService.h"
#include "NotchCore/System/SystemBusCalls.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

namespace quillmere {

namespace {

const QString service = QStringLiteral("org.freedesktop.NetworkManager");
const QString managerPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString managerInterface = QStringLiteral("org.freedesktop.NetworkManager");
const QString deviceInterface = QStringLiteral("org.freedesktop.NetworkManager.Device");
const QString wirelessInterface = QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless");
const QString accessPointInterface = QStringLiteral("org.freedesktop.NetworkManager.AccessPoint");
const QString activeInterface = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// Compared with a device's DeviceType; devices of any other type are skipped.
constexpr std::uint32_t wifiDeviceType = 2;
constexpr std::uint32_t siteConnectedState = 60;
// Caps the devices one reading walks, so a long list cannot stretch a reading without end; devices
// past the cap are never looked at.
constexpr int deviceLimit = 256;

// Devices arrives either still marshalled as a D-Bus array or already as a list; anything else,
// including a non-array argument, gives an empty list.
QList<QDBusObjectPath> paths(const QVariant& value) {
    QList<QDBusObjectPath> list;
    if (value.canConvert<QDBusArgument>()) {
        const auto argument = value.value<QDBusArgument>();
        if (argument.currentType() == QDBusArgument::ArrayType) {
            argument >> list;
        }
    } else if (value.canConvert<QList<QDBusObjectPath>>()) {
        list = value.value<QList<QDBusObjectPath>>();
    }
    return list;
}

// The daemon's "/" path means no object; it becomes an empty string, which callers test with
// isEmpty().
QString objectPath(const QVariant& value) {
    const QString path = value.value<QDBusObjectPath>().path();
    return path == QLatin1String("/") ? QString() : path;
}

} // namespace

// reading_ calls settle() back whenever it wants a reading started.
NetworkManagerSource::NetworkManagerSource(QDBusConnection bus, int timeoutMs)
    : bus_(bus), timeoutMs_(timeoutMs), reading_(bus, timeoutMs, [this] { settle(); }) {
    // A single-shot timer with zero interval fires on a later pass of the event loop, so any
    // signals that arrive before then join the same reading.
    settle_.setSingleShot(true);
    settle_.setInterval(0);
    connect(&settle_, &QTimer::timeout, this, &NetworkManagerSource::settle);
}

NetworkManagerSource::~NetworkManagerSource() {
    stop();
}

void NetworkManagerSource::start(std::function<void()> wifiChanged,
                                 std::function<void(const Path&)> pathChanged) {
    // A second start() keeps the first handlers.
    if (listening_) {
        return;
    }
    wifiChanged_ = std::move(wifiChanged);
    pathChanged_ = std::move(pathChanged);
    listening_ = true;
    // Forgetting the last path makes the first reading after a start report its path, even when it
    // is unchanged.
    lastPath_.reset();
    // With no bus, no reading starts and nothing is reported; listening_ stays set, so stop()
    // still clears the handlers.
    if (!bus_.isConnected()) {
        qCCritical(Log::system(), "Сетевая служба недоступна: %s",
                   qUtf8Printable(bus_.lastError().message()));
        return;
    }
    // Any object of the daemon: the switch and state on the manager, the access point's strength,
    // the device's active access point.
    if (!bus_.connect(service, QString(), propertiesInterface, QStringLiteral("PropertiesChanged"),
                      this, SLOT(somethingChanged()))) {
        qCCritical(Log::system(), "Сетевая служба не подписалась на %s", "PropertiesChanged");
    }
    if (!bus_.connect(service, managerPath, managerInterface, QStringLiteral("StateChanged"), this,
                      SLOT(somethingChanged()))) {
        qCCritical(Log::system(), "Сетевая служба не подписалась на %s", "StateChanged");
    }
    // The first path report, as a path monitor gives one soon after it starts.
    settle_.start();
}

void NetworkManagerSource::stop() {
    if (!listening_) {
        return;
    }
    listening_ = false;
    settle_.stop();
    reading_.cancel();
    bus_.disconnect(service, QString(), propertiesInterface, QStringLiteral("PropertiesChanged"),
                    this, SLOT(somethingChanged()));
    bus_.disconnect(service, managerPath, managerInterface, QStringLiteral("StateChanged"), this,
                    SLOT(somethingChanged()));
    // With the handlers cleared, a reply that still arrives reports nothing; resetting wifi_ makes
    // wifi() answer none after a stop.
    wifiChanged_ = nullptr;
    pathChanged_ = nullptr;
    wifi_.reset();
}

void NetworkManagerSource::somethingChanged() {
    // Ignored while a settle is pending, so a burst of signals yields a single settle().
    if (listening_ && !settle_.isActive()) {
        settle_.start();
    }
}

void NetworkManagerSource::settle() {
    // A reading starts only when reading_.request() allows one; finish() starts another when
    // reading_ says one is owed.
    if (listening_ && reading_.request()) {
        beginReading();
    }
}

void NetworkManagerSource::beginReading() {
    // Whatever the previous reading found is cleared, so a reading reports only its own replies;
    // path_ starts offline and not wired.
    manager_.clear();
    devices_.clear();
    path_ = {};
    found_.reset();
    // Without a bus: offline, and no Wi-Fi.
    if (!bus_.isConnected()) {
        // finish(false) publishes no Wi-Fi and an offline path.
        finish(false);
        return;
    }
    reading_.begin();
    reading_.ask(
        SystemBusCalls::message(service, managerPath, QStringLiteral("GetAll"), {managerInterface}),
        [this](const QDBusMessage& reply) { managerRead(reply); });
}

void NetworkManagerSource::managerRead(const QDBusMessage& reply) {
    // A call that timed out keeps the previous reading; any other failure yields empty properties
    // below.
    if (SystemBusCalls::timedOut(reply)) {
        finish(true);
        return;
    }
    // A daemon that is not there: offline, and no Wi-Fi.
    manager_ = SystemBusCalls::propertiesOf(reply);
    if (manager_.isEmpty()) {
        finish(false);
        return;
    }
    // For example, a State of 70 is online and a State of 50 is not.
    path_.satisfied = manager_.value(QStringLiteral("State")).toUInt() >= siteConnectedState;
    devices_ = paths(manager_.value(QStringLiteral("Devices")));
    if (devices_.size() > deviceLimit) {
        devices_.resize(deviceLimit);
    }
    const QString primary = objectPath(manager_.value(QStringLiteral("PrimaryConnection")));
    // With no primary connection the path is not wired, and the devices are read at once.
    if (primary.isEmpty()) {
        readDevice(0);
        return;
    }
    reading_.ask(SystemBusCalls::message(service, primary, QStringLiteral("Get"),
                                         {activeInterface, QStringLiteral("Type")}),
                 [this](const QDBusMessage& type) {
                     if (SystemBusCalls::timedOut(type)) {
                         finish(true);
                         return;
                     }
                     const auto value = SystemBusCalls::propertyOf(type);
                     // Wired only when the primary connection's Type is Ethernet; a failed Get
                     // leaves it false, and the devices are still read.
                     path_.wired = value && value->toString() == QLatin1String("802-3-ethernet");
                     readDevice(0);
                 });
}

void NetworkManagerSource::readDevice(int index) {
    // This point is reached only when no Wi-Fi device was found, so found_ stays none and wifi()
    // will say the machine has none.
    if (index >= devices_.size()) {
        finish(false);
        return;
    }
    reading_.ask(SystemBusCalls::message(service, devices_[index].path(), QStringLiteral("GetAll"),
                                         {deviceInterface}),
                 [this, index](const QDBusMessage& reply) { deviceRead(index, reply); });
}

void NetworkManagerSource::deviceRead(int index, const QDBusMessage& reply) {
    if (SystemBusCalls::timedOut(reply)) {
        finish(true);
        return;
    }
    const QVariantMap properties = SystemBusCalls::propertiesOf(reply);
    // A device whose properties could not be read has DeviceType 0 and is skipped like any other
    // device; only the first Wi-Fi device is read further.
    if (properties.value(QStringLiteral("DeviceType")).toUInt() != wifiDeviceType) {
        readDevice(index + 1);
        return;
    }
    WiFi wifi;
    // Power comes from the manager's WirelessEnabled switch, not from a property of the device.
    wifi.powered = manager_.value(QStringLiteral("WirelessEnabled")).toBool();
    const QString name = properties.value(QStringLiteral("Interface")).toString();
    if (!name.isEmpty()) {
        wifi.interfaceName = name;
    }
    // Stored before the access point is asked for, so a Wi-Fi device with no joined point is still
    // reported, with rssi 0 and no name.
    found_ = wifi;
    reading_.ask(SystemBusCalls::message(service, devices_[index].path(), QStringLiteral("Get"),
                                         {wirelessInterface, QStringLiteral("ActiveAccessPoint")}),
                 [this](const QDBusMessage& active) {
                     if (SystemBusCalls::timedOut(active)) {
                         finish(true);
                         return;
                     }
                     const auto value = SystemBusCalls::propertyOf(active);
                     const QString accessPoint = value ? objectPath(*value) : QString();
                     // "/" or a failed Get means the device is not associated, and the reading
                     // ends here with found_ as it stands.
                     if (accessPoint.isEmpty()) {
                         finish(false);
                         return;
                     }
                     reading_.ask(SystemBusCalls::message(service, accessPoint,
                                                          QStringLiteral("GetAll"),
                                                          {accessPointInterface}),
                                  [this](const QDBusMessage& point) { accessPointRead(point); });
                 });
}

void NetworkManagerSource::accessPointRead(const QDBusMessage& reply) {
    if (SystemBusCalls::timedOut(reply)) {
        finish(true);
        return;
    }
    const QVariantMap point = SystemBusCalls::propertiesOf(reply);
    // A point whose properties could not be read leaves found_ without a name or strength.
    if (!point.isEmpty() && found_) {
        found_->ssid = ssidText(point.value(QStringLiteral("Ssid")).toByteArray());
        // Strength is a percentage; for example, 70 becomes -58 dBm.
        found_->rssi = NetworkService::rssi(int(point.value(QStringLiteral("Strength")).toUInt()));
    }
    finish(false);
}

void NetworkManagerSource::finish(bool timedOut) {
    // reading_.finish() answers whether another reading is owed.
    const bool again = reading_.finish(timedOut);
    // A daemon that did not answer said nothing new: what was read before stands.
    if (!timedOut) {
        wifi_ = found_;
        const Path path = path_;
        // A changed path is reported through pathChanged alone, and its receiver can read wifi()
        // as well; otherwise wifiChanged runs, even when nothing changed.
        if (!lastPath_ || *lastPath_ != path) {
            lastPath_ = path;
            if (pathChanged_) {
                // The handler is copied first, so it stays alive even if calling it replaces or
                // clears the member.
                const auto handler = pathChanged_;
                handler(path);
            }
        } else if (wifiChanged_) {
            const auto handler = wifiChanged_;
            handler();
        }
    }
    // Checked after the handlers have run, since a handler may have stopped the source or a
    // reading may already be under way.
    if (again && listening_ && !reading_.isUnderWay()) {
        beginReading();
    }
}

std::optional<QString> NetworkManagerSource::setWiFiPower(bool on) {
    // Without a bus the refusal is known at once and returned.
    if (!bus_.isConnected()) {
        return bus_.lastError().message();
    }
    const QDBusMessage set =
        SystemBusCalls::message(service, managerPath, QStringLiteral("Set"),
                                {managerInterface, QStringLiteral("WirelessEnabled"),
                                 QVariant::fromValue(QDBusVariant(on))});
    // The watcher is a child of this source, so it is destroyed with the source; timeoutMs_ bounds
    // the call.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(set, timeoutMs_), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) {
                // Deleted only after this handler returns, since it is still in use here.
                finished->deleteLater();
                const QDBusMessage reply = finished->reply();
                // A successful Set needs nothing more here; the new state is read when the
                // daemon's signals arrive.
                if (reply.type() == QDBusMessage::ReplyMessage) {
                    return;
                }
                const QString error =
                    reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
                qCCritical(Log::system(), "Wi-Fi не переключился: %s", qUtf8Printable(error));
                // What the switch shows comes from the daemon again.
                somethingChanged();
            });
    return std::nullopt;
}

// For example, a name of 40 bytes keeps only its first 32 bytes before decoding.
QString NetworkManagerSource::ssidText(const QByteArray& bytes) {
    return QString::fromUtf8(bytes.left(32));
}

} // namespace quillmere
