#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QProcess>
#include <QString>
#include <QVariant>
#include <QVariantList>

namespace quillmere::test {

// A python3-dbusmock service on a test's private bus (see PrivateBus): one of the module's
// templates (logind, upower, networkmanager, bluez5, notification_daemon...) or a bare object the
// test furnishes through the mock's control interface. The service ends with this object, and no
// later than the test program even when that dies abnormally.
class DBusMock {
public:
    static constexpr const char* mockInterface = "org.freedesktop.DBus.Mock";

    // A template on the bus its module names (system or session); `parameters` is the JSON of
    // the module's --parameters, none when empty.
    struct Template {
        QString name;
        QString busName;
        QString parameters = {};
    };
    // `busName` with `path` and `interface` and nothing else on them yet.
    struct Object {
        QString busName;
        QString path;
        QString interface;
        // Where the mock writes each call and property read, one line each; none when empty.
        QString logFile = {};
    };

    // Each waits (up to a generous deadline) until the service owns its bus name.
    DBusMock(const QString& busAddress, const Template& service);
    DBusMock(const QString& busAddress, const Object& service);
    ~DBusMock();
    DBusMock(const DBusMock&) = delete;
    DBusMock& operator=(const DBusMock&) = delete;

    bool isRunning() const { return error_.isEmpty(); }
    // Why the service did not come up.
    const QString& error() const { return error_; }
    // The test's own connection to the bus, ended with this object.
    QDBusConnection connection() const { return connection_; }

    // A blocking call to the service; the reply, or the error.
    QDBusMessage call(const QString& path, const QString& interface, const QString& method,
                      const QVariantList& arguments = {}) const;
    // The same on the mock's control interface (AddMethod, AddProperties, EmitSignal, a
    // template's AddSession...), or on a template's own (`interface`, e.g. org.bluez.Mock).
    QDBusMessage control(const QString& path, const QString& method,
                         const QVariantList& arguments = {},
                         const QString& interface = QString::fromLatin1(mockInterface)) const;
    // org.freedesktop.DBus.Properties on one of the service's objects; an unreadable property
    // is an invalid QVariant.
    QDBusMessage setProperty(const QString& path, const QString& interface, const QString& name,
                             const QVariant& value) const;
    QVariant property(const QString& path, const QString& interface, const QString& name) const;

    // A daemon that hangs in the middle of a call: `method` of `interface` on `path` becomes
    // `code` (the mock's method code, which sets `ret`), except that its first call stops the
    // service's process (SIGSTOP) before it answers. The call, and every one after it, waits
    // until resume(). Empty, or the reason the method could not be made.
    QString hangOnFirstCall(const QString& path, const QString& interface, const QString& method,
                            const QString& inSignature, const QString& outSignature,
                            const QString& code) const;
    // Whether the service's process is stopped; stopping it (SIGSTOP), where calls wait until
    // it is continued (SIGCONT).
    bool isStopped() const;
    void pause();
    void resume();

    // The methods called on `path` so far, oldest first, with their arguments unwrapped.
    struct Call {
        QString method;
        QVariantList arguments;
    };
    QList<Call> calls(const QString& path) const;

private:
    DBusMock(const QString& busAddress, const QString& busName, const QStringList& arguments);

    QString busName_;
    QString connectionName_;
    QDBusConnection connection_;
    QProcess process_;
    QString error_;
};

} // namespace quillmere::test
