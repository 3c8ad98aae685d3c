#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace quillmere::test {

// A session bus of the test's own: a dbus-daemon child that lives as long as this object. It
// starts no services on demand, so nothing installed on the machine joins a test's bus.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool isRunning() const { return !address_.isEmpty(); }
    const QString& address() const { return address_; }
    // Why the daemon did not start.
    const QString& error() const { return error_; }

private:
    QTemporaryDir folder_;
    QProcess daemon_;
    QString address_;
    QString error_;
};

} // namespace quillmere::test
