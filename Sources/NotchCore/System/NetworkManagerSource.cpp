#include "NotchCore/System/NetworkManagerSource.h"

#include "NotchCore/Support/Log.h"
#include "NotchCore/System/NetworkService.h"
#include "NotchCore/System/SystemBusCalls.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusObjectPath>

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
constexpr std::uint32_t wifiDeviceType = 2;
constexpr std::uint32_t siteConnectedState = 60;
constexpr int deviceLimit = 256;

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

QString objectPath(const QVariant& value) {
    const QString path = value.value<QDBusObjectPath>().path();
    return path == QLatin1String("/") ? QString() : path;
}

} // namespace

NetworkManagerSource::NetworkManagerSource(QDBusConnection bus) : bus_(std::move(bus)) {
    settle_.setSingleShot(true);
    settle_.setInterval(0);
    connect(&settle_, &QTimer::timeout, this, &NetworkManagerSource::settle);
}

NetworkManagerSource::~NetworkManagerSource() {
    stop();
}

void NetworkManagerSource::start(std::function<void()> wifiChanged,
                                 std::function<void(const Path&)> pathChanged) {
    if (listening_) {
        return;
    }
    wifiChanged_ = std::move(wifiChanged);
    pathChanged_ = std::move(pathChanged);
    listening_ = true;
    lastPath_.reset();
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
    bus_.disconnect(service, QString(), propertiesInterface, QStringLiteral("PropertiesChanged"),
                    this, SLOT(somethingChanged()));
    bus_.disconnect(service, managerPath, managerInterface, QStringLiteral("StateChanged"), this,
                    SLOT(somethingChanged()));
    wifiChanged_ = nullptr;
    pathChanged_ = nullptr;
}

void NetworkManagerSource::somethingChanged() {
    if (listening_ && !settle_.isActive()) {
        settle_.start();
    }
}

void NetworkManagerSource::settle() {
    if (!listening_) {
        return;
    }
    const Path path = readPath();
    if (!lastPath_ || *lastPath_ != path) {
        lastPath_ = path;
        if (pathChanged_) {
            const auto handler = pathChanged_;
            handler(path);
        }
        return;
    }
    if (wifiChanged_) {
        const auto handler = wifiChanged_;
        handler();
    }
}

NetworkSource::Path NetworkManagerSource::readPath() const {
    Path path;
    const QVariantMap manager =
        SystemBusCalls::properties(bus_, service, managerPath, managerInterface);
    path.satisfied = manager.value(QStringLiteral("State")).toUInt() >= siteConnectedState;
    const QString primary = objectPath(manager.value(QStringLiteral("PrimaryConnection")));
    if (!primary.isEmpty()) {
        const auto type = SystemBusCalls::property(bus_, service, primary, activeInterface,
                                                   QStringLiteral("Type"));
        path.wired = type && type->toString() == QLatin1String("802-3-ethernet");
    }
    return path;
}

std::optional<NetworkSource::WiFi> NetworkManagerSource::wifi() const {
    if (!bus_.isConnected()) {
        return std::nullopt;
    }
    const QVariantMap manager =
        SystemBusCalls::properties(bus_, service, managerPath, managerInterface);
    if (manager.isEmpty()) {
        return std::nullopt;
    }
    const QList<QDBusObjectPath> devices = paths(manager.value(QStringLiteral("Devices")));
    int examined = 0;
    for (const QDBusObjectPath& device : devices) {
        if (++examined > deviceLimit) {
            break;
        }
        const QVariantMap properties =
            SystemBusCalls::properties(bus_, service, device.path(), deviceInterface);
        if (properties.value(QStringLiteral("DeviceType")).toUInt() != wifiDeviceType) {
            continue;
        }
        WiFi wifi;
        wifi.powered = manager.value(QStringLiteral("WirelessEnabled")).toBool();
        const QString name = properties.value(QStringLiteral("Interface")).toString();
        if (!name.isEmpty()) {
            wifi.interfaceName = name;
        }
        const auto active = SystemBusCalls::property(
            bus_, service, device.path(), wirelessInterface, QStringLiteral("ActiveAccessPoint"));
        const QString accessPoint = active ? objectPath(*active) : QString();
        if (!accessPoint.isEmpty()) {
            const QVariantMap point =
                SystemBusCalls::properties(bus_, service, accessPoint, accessPointInterface);
            if (!point.isEmpty()) {
                wifi.ssid = ssidText(point.value(QStringLiteral("Ssid")).toByteArray());
                wifi.rssi =
                    NetworkService::rssi(int(point.value(QStringLiteral("Strength")).toUInt()));
            }
        }
        return wifi;
    }
    return std::nullopt;
}

std::optional<QString> NetworkManagerSource::setWiFiPower(bool on) {
    return SystemBusCalls::setProperty(bus_, service, managerPath, managerInterface,
                                       QStringLiteral("WirelessEnabled"), on);
}

QString NetworkManagerSource::ssidText(const QByteArray& bytes) {
    return QString::fromUtf8(bytes.left(32));
}

} // namespace quillmere
