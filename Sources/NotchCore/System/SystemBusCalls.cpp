/*
 * Wraps the standard D-Bus properties interface. message builds a Get, GetAll or Set call. The
 * blocking helpers send it through call and decode the reply with the same …Of functions the main
 * thread applies to asynchronous replies. timedOut tells a daemon that was too slow from one that
 * answered with an error.
 */
#include "NotchCore/System/SystemBusCalls.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>

namespace quillmere::SystemBusCalls {

namespace {

const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

QDBusMessage call(const QDBusConnection& bus, const QString& service, const QString& path,
                  const QString& method, const QVariantList& arguments) {
    // QDBus::Block waits without running the event loop, for up to timeoutMs (2000 ms), so a
    // caller on this path stalls that long at most. A timeout comes back as an error reply.
    return bus.call(message(service, path, method, arguments), QDBus::Block, timeoutMs);
}

} // namespace

QDBusMessage message(const QString& service, const QString& path, const QString& method,
                     const QVariantList& arguments) {
    // The called interface is always the properties one; the interface whose properties are wanted
    // travels as the first argument.
    QDBusMessage made = QDBusMessage::createMethodCall(service, path, propertiesInterface, method);
    made.setArguments(arguments);
    return made;
}

QVariantMap properties(const QDBusConnection& bus, const QString& service, const QString& path,
                       const QString& interface) {
    return propertiesOf(call(bus, service, path, QStringLiteral("GetAll"), {interface}));
}

QVariantMap propertiesOf(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return {};
    }
    const QVariant first = reply.arguments().first();
    // The a{sv} dictionary may still be marshalled as a QDBusArgument, and streaming it into a map
    // needs a map shape, hence the type check. A reply already decoded to a map is taken as it is.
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
    return propertyOf(call(bus, service, path, QStringLiteral("Get"), {interface, name}));
}

std::optional<QVariant> propertyOf(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return std::nullopt;
    }
    // Get wraps the value in a D-Bus variant. A first argument of another type unwraps to an
    // invalid QVariant inside the optional.
    return reply.arguments().first().value<QDBusVariant>().variant();
}

bool timedOut(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ErrorMessage) {
        return false;
    }
    const QString name = reply.errorName();
    // Only the NoReply and Timeout error names count. Every other error, and every non-error
    // reply, gives false.
    return name == QDBusError::errorString(QDBusError::NoReply) ||
           name == QDBusError::errorString(QDBusError::Timeout);
}

std::optional<QString> setProperty(const QDBusConnection& bus, const QString& service,
                                   const QString& path, const QString& interface,
                                   const QString& name, const QVariant& value) {
    // Set expects its value marshalled as a variant, hence the QDBusVariant wrapper around the
    // plain value.
    const QDBusMessage reply = call(bus, service, path, QStringLiteral("Set"),
                                    {interface, name, QVariant::fromValue(QDBusVariant(value))});
    if (reply.type() == QDBusMessage::ReplyMessage) {
        return std::nullopt;
    }
    // The daemon's readable message is preferred; the error name stands in when the message is
    // empty.
    return reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
}

} // namespace quillmere::SystemBusCalls
