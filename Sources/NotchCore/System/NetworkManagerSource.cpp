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

#include <algorithm>
#include <utility>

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

NetworkManagerSource::NetworkManagerSource(QDBusConnection bus, int timeoutMs)
    : bus_(std::move(bus)), timeoutMs_(timeoutMs) {
    settle_.setSingleShot(true);
    settle_.setInterval(0);
    connect(&settle_, &QTimer::timeout, this, &NetworkManagerSource::settle);
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &NetworkManagerSource::settle);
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
    retry_.stop();
    retryMs_ = firstRetryMs;
    cancelReading();
    bus_.disconnect(service, QString(), propertiesInterface, QStringLiteral("PropertiesChanged"),
                    this, SLOT(somethingChanged()));
    bus_.disconnect(service, managerPath, managerInterface, QStringLiteral("StateChanged"), this,
                    SLOT(somethingChanged()));
    wifiChanged_ = nullptr;
    pathChanged_ = nullptr;
    wifi_.reset();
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
    if (reading_) {
        readAgain_ = true;
        return;
    }
    retry_.stop();
    beginReading();
}

void NetworkManagerSource::beginReading() {
    manager_.clear();
    devices_.clear();
    path_ = {};
    found_.reset();
    // Without a bus: offline, and no Wi-Fi.
    if (!bus_.isConnected()) {
        finish(false);
        return;
    }
    reading_ = true;
    ++round_;
    ask(SystemBusCalls::message(service, managerPath, QStringLiteral("GetAll"), {managerInterface}),
        [](NetworkManagerSource& self, const QDBusMessage& reply) { self.managerRead(reply); });
}

void NetworkManagerSource::cancelReading() {
    ++round_;
    reading_ = false;
    readAgain_ = false;
    if (call_) {
        call_->disconnect(this);
        call_->deleteLater();
        call_ = nullptr;
    }
}

void NetworkManagerSource::ask(
    const QDBusMessage& message,
    std::function<void(NetworkManagerSource&, const QDBusMessage&)> done) {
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

void NetworkManagerSource::managerRead(const QDBusMessage& reply) {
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
    path_.satisfied = manager_.value(QStringLiteral("State")).toUInt() >= siteConnectedState;
    devices_ = paths(manager_.value(QStringLiteral("Devices")));
    if (devices_.size() > deviceLimit) {
        devices_.resize(deviceLimit);
    }
    const QString primary = objectPath(manager_.value(QStringLiteral("PrimaryConnection")));
    if (primary.isEmpty()) {
        readDevice(0);
        return;
    }
    ask(SystemBusCalls::message(service, primary, QStringLiteral("Get"),
                                {activeInterface, QStringLiteral("Type")}),
        [](NetworkManagerSource& self, const QDBusMessage& type) {
            if (SystemBusCalls::timedOut(type)) {
                self.finish(true);
                return;
            }
            const auto value = SystemBusCalls::propertyOf(type);
            self.path_.wired = value && value->toString() == QLatin1String("802-3-ethernet");
            self.readDevice(0);
        });
}

void NetworkManagerSource::readDevice(int index) {
    if (index >= devices_.size()) {
        finish(false);
        return;
    }
    ask(SystemBusCalls::message(service, devices_[index].path(), QStringLiteral("GetAll"),
                                {deviceInterface}),
        [index](NetworkManagerSource& self, const QDBusMessage& reply) {
            self.deviceRead(index, reply);
        });
}

void NetworkManagerSource::deviceRead(int index, const QDBusMessage& reply) {
    if (SystemBusCalls::timedOut(reply)) {
        finish(true);
        return;
    }
    const QVariantMap properties = SystemBusCalls::propertiesOf(reply);
    if (properties.value(QStringLiteral("DeviceType")).toUInt() != wifiDeviceType) {
        readDevice(index + 1);
        return;
    }
    WiFi wifi;
    wifi.powered = manager_.value(QStringLiteral("WirelessEnabled")).toBool();
    const QString name = properties.value(QStringLiteral("Interface")).toString();
    if (!name.isEmpty()) {
        wifi.interfaceName = name;
    }
    found_ = wifi;
    ask(SystemBusCalls::message(service, devices_[index].path(), QStringLiteral("Get"),
                                {wirelessInterface, QStringLiteral("ActiveAccessPoint")}),
        [](NetworkManagerSource& self, const QDBusMessage& active) {
            if (SystemBusCalls::timedOut(active)) {
                self.finish(true);
                return;
            }
            const auto value = SystemBusCalls::propertyOf(active);
            const QString accessPoint = value ? objectPath(*value) : QString();
            if (accessPoint.isEmpty()) {
                self.finish(false);
                return;
            }
            self.ask(SystemBusCalls::message(service, accessPoint, QStringLiteral("GetAll"),
                                             {accessPointInterface}),
                     [](NetworkManagerSource& reader, const QDBusMessage& point) {
                         reader.accessPointRead(point);
                     });
        });
}

void NetworkManagerSource::accessPointRead(const QDBusMessage& reply) {
    if (SystemBusCalls::timedOut(reply)) {
        finish(true);
        return;
    }
    const QVariantMap point = SystemBusCalls::propertiesOf(reply);
    if (!point.isEmpty() && found_) {
        found_->ssid = ssidText(point.value(QStringLiteral("Ssid")).toByteArray());
        found_->rssi = NetworkService::rssi(int(point.value(QStringLiteral("Strength")).toUInt()));
    }
    finish(false);
}

void NetworkManagerSource::finish(bool timedOut) {
    reading_ = false;
    const bool again = std::exchange(readAgain_, false);
    if (again) {
        retry_.stop();
        retryMs_ = firstRetryMs;
    } else if (timedOut) {
        retry_.start(retryMs_);
        retryMs_ = std::min(retryMs_ * 2, lastRetryMs);
    } else {
        retryMs_ = firstRetryMs;
    }
    // A daemon that did not answer said nothing new: what was read before stands.
    if (!timedOut) {
        wifi_ = found_;
        const Path path = path_;
        if (!lastPath_ || *lastPath_ != path) {
            lastPath_ = path;
            if (pathChanged_) {
                const auto handler = pathChanged_;
                handler(path);
            }
        } else if (wifiChanged_) {
            const auto handler = wifiChanged_;
            handler();
        }
    }
    if (again && listening_ && !reading_) {
        beginReading();
    }
}

std::optional<QString> NetworkManagerSource::setWiFiPower(bool on) {
    if (!bus_.isConnected()) {
        return bus_.lastError().message();
    }
    const QDBusMessage set =
        SystemBusCalls::message(service, managerPath, QStringLiteral("Set"),
                                {managerInterface, QStringLiteral("WirelessEnabled"),
                                 QVariant::fromValue(QDBusVariant(on))});
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(set, timeoutMs_), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusMessage reply = finished->reply();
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

QString NetworkManagerSource::ssidText(const QByteArray& bytes) {
    return QString::fromUtf8(bytes.left(32));
}

} // namespace quillmere
