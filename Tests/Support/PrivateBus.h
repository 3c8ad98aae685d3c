#pragma once

#include "ShortSocketFolder.h"

#include <QProcess>
#include <QString>

namespace quillmere::test {

// A session bus of the test's own: a dbus-daemon child that lives as long as this object, and no
// longer than the test program even when that dies abnormally. It starts no services on demand,
// so nothing installed on the machine joins a test's bus.
class PrivateBus {
public:
    // The session bus address of every test program (TestMain sets it): it reaches no bus, so
    // nothing connects to the user's bus or starts one of its own.
    static constexpr const char* noBus = "unix:path=/nonexistent/quillmere-no-bus";

    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool isRunning() const { return !address_.isEmpty(); }
    const QString& address() const { return address_; }
    // Why the daemon did not start.
    const QString& error() const { return error_; }
    // The daemon's process, 0 when none runs.
    qint64 pid() const { return daemon_.processId(); }

    // The address without the daemon's identity, as a desktop gives it: it reaches the bus
    // after `restart` too.
    QString stableAddress() const;
    // Ends the daemon, as a crash would; the socket goes with it.
    void stop();
    // Ends the daemon and starts a new one on the same socket, as a restart of the user's bus
    // does; whether it runs.
    bool restart();

private:
    void launch(const QString& listen);

    // Short: the bus's socket is made in it.
    ShortSocketFolder folder_;
    QProcess daemon_;
    QString address_;
    QString error_;
};

} // namespace quillmere::test
