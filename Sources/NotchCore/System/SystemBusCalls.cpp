#include "NotchCore/System/SystemBusCalls.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>

namespace quillmere::SystemBusCalls {

namespace {

const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

QDBusMessage call(const QDBusConnection& bus, const QString& service, const QString& path,
                  const QString& method, const QVariantList& arguments) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(service, path, propertiesInterface, method);
    message.setArguments(arguments);
    return bus.call(message, QDBus::Block, timeoutMs);
}

} // namespace

QVariantMap properties(const QDBusConnection& bus, const QString& service, const QString& path,
                       const QString& interface) {
    const QDBusMessage reply = call(bus, service, path, QStringLiteral("GetAll"), {interface});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return {};
    }
    const QVariant first = reply.arguments().first();
    if (first.canConvert<QDBusArgument>()) {
        QVariantMap map;
        const auto argument = first.value<QDBusArgument>();
        if (argument.currentType() != QDBusArgument::MapType) {
            return {};
        }
        argument >> map;
        return map;
    }
    return first.toMap();
}

std::optional<QVariant> property(const QDBusConnection& bus, const QString& service,
                                 const QString& path, const QString& interface,
                                 const QString& name) {
    const QDBusMessage reply = call(bus, service, path, QStringLiteral("Get"), {interface, name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return std::nullopt;
    }
    return reply.arguments().first().value<QDBusVariant>().variant();
}

std::optional<QString> setProperty(const QDBusConnection& bus, const QString& service,
                                   const QString& path, const QString& interface,
                                   const QString& name, const QVariant& value) {
    const QDBusMessage reply = call(bus, service, path, QStringLiteral("Set"),
                                    {interface, name, QVariant::fromValue(QDBusVariant(value))});
    if (reply.type() == QDBusMessage::ReplyMessage) {
        return std::nullopt;
    }
    return reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
}

} // namespace quillmere::SystemBusCalls
