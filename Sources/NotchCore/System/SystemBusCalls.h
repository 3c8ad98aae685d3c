#pragma once

#include <QDBusConnection>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace quillmere {

// Blocking reads of system daemons' properties, each bounded in time, so a daemon that hangs
// costs a reading and never the caller.
namespace SystemBusCalls {

constexpr int timeoutMs = 2000;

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
