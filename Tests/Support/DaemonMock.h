#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QString>
#include <QVariantList>

namespace quillmere::test {

// A system daemon stand-in on a private bus: python3-dbusmock serving one of its templates
// (upower, networkmanager, bluez5...) as a system service, for as long as this object lives and
// no longer than the test program.
class DaemonMock {
public:
    // Waits (up to a generous deadline) until `busName` is owned on the bus.
    DaemonMock(const QString& busAddress, const QString& templateName, const QString& busName,
               const QString& parameters = QString());
    ~DaemonMock();
    DaemonMock(const DaemonMock&) = delete;
    DaemonMock& operator=(const DaemonMock&) = delete;

    bool isRunning() const { return error_.isEmpty(); }
    const QString& error() const { return error_; }

    // A blocking call to the mock; the reply (an error message when it failed).
    QDBusMessage call(const QString& path, const QString& interface, const QString& method,
                      const QVariantList& arguments = {}) const;
    // org.freedesktop.DBus.Properties.Set on one of the mock's objects.
    QDBusMessage setProperty(const QString& path, const QString& interface, const QString& name,
                             const QVariant& value) const;
    QVariant property(const QString& path, const QString& interface, const QString& name) const;

    static constexpr const char* mockInterface = "org.freedesktop.DBus.Mock";

private:
    QProcess process_;
    QDBusConnection bus_;
    QString busName_;
    QString error_;
};

} // namespace quillmere::test
