#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QString>
#include <QVariantList>

namespace quillmere::test {

// A python3-dbusmock service on a test's private bus. It lives as long as this object (and no
// longer than the test program).
class DbusMockService {
public:
    // Starts the template `templateName` on the bus at `busAddress`, as if it were the system
    // bus, and waits (generously) for `busName`.
    DbusMockService(const QString& busAddress, const QString& templateName, const QString& busName);
    // A bare mock object: `busName` with `path` and `interface` on the bus at `busAddress`, as if
    // it were the session bus; the test adds its methods through `control`.
    DbusMockService(const QString& busAddress, const QString& busName, const QString& path,
                    const QString& interface);
    ~DbusMockService();
    DbusMockService(const DbusMockService&) = delete;
    DbusMockService& operator=(const DbusMockService&) = delete;

    bool isRunning() const { return running_; }
    const QString& error() const { return error_; }
    // The test's own connection to the bus.
    QDBusConnection bus() const { return bus_; }

    // Calls a method of the mock's control interface (org.freedesktop.DBus.Mock, or `interface`)
    // on `path`; the reply or the error.
    QDBusMessage control(const QString& path, const QString& method, const QVariantList& arguments,
                         const QString& interface = QStringLiteral("org.freedesktop.DBus.Mock"));
    // The names and arguments of the methods called on `path`, oldest first.
    struct Call {
        QString method;
        QVariantList arguments;
    };
    QList<Call> calls(const QString& path);

private:
    DbusMockService(const QString& busAddress, const QString& busName, bool system,
                    const QStringList& arguments);

    QString busName_;
    QString connectionName_;
    QDBusConnection bus_;
    QProcess mock_;
    bool running_ = false;
    QString error_;
};

} // namespace quillmere::test
