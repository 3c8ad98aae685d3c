#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace quillmere::test {

// A python3-dbusmock service on a test's private bus: a template (logind, upower, ...) or a bare
// named object, driven through the mock's own interface. It ends with this object, or with the
// test program.
class DBusMock {
public:
    // `arguments` after `python3 -m dbusmock`, e.g. {"--system", "--template", "logind"};
    // `name` is the bus name it takes, waited for up to 20 s.
    DBusMock(const QString& busAddress, const QStringList& arguments, const QString& name);
    ~DBusMock();
    DBusMock(const DBusMock&) = delete;
    DBusMock& operator=(const DBusMock&) = delete;

    bool isRunning() const { return error_.isEmpty(); }
    const QString& error() const { return error_; }
    QDBusConnection connection() const { return connection_; }

    // Calls `method` of `interface` on `path` of the mocked service; the reply (an error on
    // failure).
    QDBusMessage call(const QString& path, const QString& interface, const QString& method,
                      const QVariantList& arguments = {});
    // The same on the mock's control interface (AddMethod, EmitSignal, AddSession, ...).
    QDBusMessage control(const QString& path, const QString& method,
                         const QVariantList& arguments = {});

private:
    QProcess process_;
    QString name_;
    QString connectionName_;
    QDBusConnection connection_;
    QString error_;
};

} // namespace quillmere::test
