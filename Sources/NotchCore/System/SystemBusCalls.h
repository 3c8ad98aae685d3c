#pragma once

#include <QDBusConnection>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace quillmere {

// Reads of system daemons' properties, each bounded in time. The blocking ones are for threads
// that may wait; the main thread sends `message` with QDBusConnection::asyncCall and reads the
// reply with the `…Of` functions, so that a daemon that hangs never stops it.
namespace SystemBusCalls {

constexpr int timeoutMs = 2000;

// A call of org.freedesktop.DBus.Properties' `method` (Get, GetAll, Set) on the object.
QDBusMessage message(const QString& service, const QString& path, const QString& method,
                     const QVariantList& arguments);
// The properties a GetAll reply holds; empty for an error or a reply of another shape.
QVariantMap propertiesOf(const QDBusMessage& reply);
// The property a Get reply holds, unwrapped; none for an error.
std::optional<QVariant> propertyOf(const QDBusMessage& reply);
// Whether a failed call may succeed later: the daemon did not answer in time.
bool timedOut(const QDBusMessage& reply);

// Every property of `interface` on the object; empty when the call fails.
QVariantMap properties(const QDBusConnection& bus, const QString& service, const QString& path,
                       const QString& interface);
// One property, unwrapped; none when the call fails.
std::optional<QVariant> property(const QDBusConnection& bus, const QString& service,
                                 const QString& path, const QString& interface,
                                 const QString& name);
// Sets one property; the daemon's error text, or none on success.
std::optional<QString> setProperty(const QDBusConnection& bus, const QString& service,
                                   const QString& path, const QString& interface,
                                   const QString& name, const QVariant& value);

} // namespace SystemBusCalls

} // namespace quillmere
