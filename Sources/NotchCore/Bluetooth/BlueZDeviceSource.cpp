/*
 * Lists the connected Bluetooth devices that BlueZ knows of, over D-Bus. read() makes one blocking
 * GetManagedObjects call and walks the reply's nested map of object path to interface to
 * properties. It keeps each object whose Device1 properties say Connected and takes a battery
 * level from the same object's Battery1. watch() subscribes three daemon signals to
 * somethingChanged(), which runs the stored callback. unwatch() and the destructor drop those
 * subscriptions, and watching_ keeps them from being made twice.
 */
#include "NotchCore/Bluetooth/BlueZDeviceSource.h"

#include "NotchCore/Support/Log.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QRegularExpression>

namespace quillmere {

namespace {

const QString service = QStringLiteral("org.bluez");
const QString objectManager = QStringLiteral("org.freedesktop.DBus.ObjectManager");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString deviceInterface = QStringLiteral("org.bluez.Device1");
const QString batteryInterface = QStringLiteral("org.bluez.Battery1");
// Bluetooth names are at most 248 bytes; a longer text is cut there.
constexpr qsizetype nameLimit = 248;

// D-Bus hands variant values wrapped in a QDBusVariant; one level is unwrapped here so toString()
// and toBool() work on the result.
QVariant plain(const QVariant& value) {
    if (value.canConvert<QDBusVariant>()) {
        return value.value<QDBusVariant>().variant();
    }
    return value;
}

// a{sv}
QVariantMap readProperties(const QDBusArgument& argument) {
    // Reads one a{sv} dictionary starting at the argument's current position and leaves the
    // argument just past it. A key that comes twice keeps its later value.
    QVariantMap map;
    argument.beginMap();
    while (!argument.atEnd()) {
        QString key;
        QVariant value;
        argument.beginMapEntry();
        argument >> key >> value;
        argument.endMapEntry();
        map.insert(key, plain(value));
    }
    argument.endMap();
    return map;
}

} // namespace

BlueZDeviceSource::BlueZDeviceSource(QDBusConnection bus) : bus_(std::move(bus)) {}

BlueZDeviceSource::~BlueZDeviceSource() {
    unwatch();
}

// Example: "usb:v05ACp200Ed0100" captures "200E", which gives 0x200E = 8206. The pattern is
// anchored at the start and needs exactly four hex digits after "p", so the value never exceeds
// 0xFFFF.
std::optional<int> BlueZDeviceSource::productID(const QString& modalias) {
    static const QRegularExpression pattern(
        QStringLiteral("^[a-z]+:v[0-9A-Fa-f]{4}p([0-9A-Fa-f]{4})"));
    const auto match = pattern.match(modalias);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return match.captured(1).toInt(nullptr, 16);
}

QList<BluetoothDeviceInfo> BlueZDeviceSource::read() const {
    // With no bus connection no call is attempted and the list is empty.
    if (!bus_.isConnected()) {
        return {};
    }
    const QDBusMessage call = QDBusMessage::createMethodCall(
        service, QStringLiteral("/"), objectManager, QStringLiteral("GetManagedObjects"));
    // QDBus::Block waits for the reply without running the event loop; timeoutMs bounds the wait.
    const QDBusMessage reply = bus_.call(call, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty() ||
        !reply.arguments().first().canConvert<QDBusArgument>()) {
        // ServiceUnknown means no daemon is running, which is treated quietly as no devices; any
        // other error is logged.
        if (reply.type() == QDBusMessage::ErrorMessage &&
            reply.errorName() != QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")) {
            qCWarning(Log::bluetooth(), "Служба Bluetooth не ответила: %s",
                      qUtf8Printable(reply.errorName()));
        }
        return {};
    }
    const auto objects = reply.arguments().first().value<QDBusArgument>();
    // A reply that is not the expected map of path to interfaces gives an empty list.
    if (objects.currentType() != QDBusArgument::MapType) {
        return {};
    }
    QList<BluetoothDeviceInfo> devices;
    int examined = 0;
    objects.beginMap();
    while (!objects.atEnd()) {
        // Past objectLimit the remaining entries stay unread, and the devices gathered so far are
        // returned.
        if (++examined > objectLimit) {
            qCWarning(Log::bluetooth(), "Служба Bluetooth перечислила слишком много объектов");
            break;
        }
        QDBusObjectPath path;
        QVariantMap device;
        std::optional<int> battery;
        objects.beginMapEntry();
        objects >> path;
        objects.beginMap();
        while (!objects.atEnd()) {
            QString interface;
            objects.beginMapEntry();
            objects >> interface;
            const QVariantMap properties = readProperties(objects);
            objects.endMapEntry();
            if (interface == deviceInterface) {
                device = properties;
            } else if (interface == batteryInterface) {
                // A Percentage that does not convert or exceeds 100 leaves the battery unset. An
                // object with Battery1 but no Device1 is dropped below.
                bool ok = false;
                const uint level = properties.value(QStringLiteral("Percentage")).toUInt(&ok);
                if (ok && level <= 100) {
                    battery = int(level);
                }
            }
        }
        objects.endMap();
        objects.endMapEntry();
        // Adapters and other objects have no Device1 map, so only connected devices pass this
        // point.
        if (device.isEmpty() || !device.value(QStringLiteral("Connected")).toBool()) {
            continue;
        }
        BluetoothDeviceInfo info;
        // The user-set Alias is preferred; Name is the fallback.
        QString name = device.value(QStringLiteral("Alias")).toString();
        if (name.isEmpty()) {
            name = device.value(QStringLiteral("Name")).toString();
        }
        const QString address = device.value(QStringLiteral("Address")).toString();
        info.name = name.left(nameLimit);
        // Without an address the name serves as the id; both are cut to nameLimit.
        info.id = address.isEmpty() ? info.name : address.left(nameLimit);
        info.isConnected = true;
        // The daemon gives one level per device, so it goes into single.
        info.single = battery;
        info.productID = productID(device.value(QStringLiteral("Modalias")).toString());
        devices.append(info);
    }
    objects.endMap();
    return devices;
}

// The callback is replaced on every call, even while already watching. It is also stored when the
// bus is down, but then no signal can reach it.
void BlueZDeviceSource::watch(std::function<void()> changed) {
    changed_ = std::move(changed);
    if (watching_ || !bus_.isConnected()) {
        return;
    }
    watching_ = true;
    // The ObjectManager signals on the root path report devices and interfaces (such as Battery1)
    // appearing or going away.
    for (const char* signal : {"InterfacesAdded", "InterfacesRemoved"}) {
        if (!bus_.connect(service, QStringLiteral("/"), objectManager, QLatin1String(signal), this,
                          SLOT(somethingChanged()))) {
            qCWarning(Log::bluetooth(), "Служба Bluetooth: нет подписки на %s", signal);
        }
    }
    // An empty path matches PropertiesChanged from every object of the service, so connection and
    // battery changes of any device arrive here.
    if (!bus_.connect(service, QString(), propertiesInterface, QStringLiteral("PropertiesChanged"),
                      this, SLOT(somethingChanged()))) {
        qCWarning(Log::bluetooth(), "Служба Bluetooth: нет подписки на %s", "PropertiesChanged");
    }
}

// The callback is cleared even when not watching. The disconnect arguments must match the connect
// calls exactly for the subscriptions to be removed.
void BlueZDeviceSource::unwatch() {
    changed_ = nullptr;
    if (!watching_) {
        return;
    }
    watching_ = false;
    for (const char* signal : {"InterfacesAdded", "InterfacesRemoved"}) {
        bus_.disconnect(service, QStringLiteral("/"), objectManager, QLatin1String(signal), this,
                        SLOT(somethingChanged()));
    }
    bus_.disconnect(service, QString(), propertiesInterface, QStringLiteral("PropertiesChanged"),
                    this, SLOT(somethingChanged()));
}

void BlueZDeviceSource::somethingChanged() {
    if (changed_) {
        // Running a copy keeps the function object alive if the callback itself calls unwatch() or
        // watch() and so replaces changed_.
        const auto changed = changed_;
        changed();
    }
}

} // namespace quillmere
