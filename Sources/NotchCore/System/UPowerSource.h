#pragma once

#include "NotchCore/System/BusReading.h"
#include "NotchCore/System/PowerSource.h"
#include "NotchCore/System/SystemBusCalls.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QList>
#include <QObject>

namespace quillmere {

// The power daemon on the system bus (UPower): the first present battery that powers the
// machine, and whether the machine runs on it. A device that is not a battery (the mains
// adapter, a UPS, a mouse's cell) or a battery slot left empty is no battery. A device that cannot
// be read is passed over: a battery beside it counts, but without one the reading is no answer, as
// the unread device may be the battery. While listening it follows the daemon's name on the bus
// too: a daemon that leaves takes its battery with it, one that comes (back) is read again.
//
// Nothing here waits for the daemon: a reading is a chain of calls whose replies come back through
// the event loop, one reading at a time; a notice during one is read after it. A daemon that does
// not answer in time is asked again, 1 s after and twice as long each time up to a minute, until
// it answers: a reading lost to a hang is not left until the daemon's next notice.
class UPowerSource final : public QObject, public PowerSource {
    Q_OBJECT

public:
    // `timeoutMs` bounds each call.
    explicit UPowerSource(QDBusConnection bus = QDBusConnection::systemBus(),
                          int timeoutMs = SystemBusCalls::timeoutMs);
    ~UPowerSource() override;

    bool start(std::function<void()> changed) override;
    void stop() override;
    // The last reading that finished; no answer before the first.
    Reading read() const override { return last_; }

private slots:
    void somethingChanged();
    void ownerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

private:
    // A reading now, or after the one under way.
    void readAgain();
    void beginReading();
    void devicesListed(const QDBusMessage& reply);
    void readDevice(int index);
    void deviceRead(int index, const QDBusMessage& reply);
    void finish(const Reading& reading, bool timedOut);

    QDBusConnection bus_;
    std::function<void()> changed_;
    bool listening_ = false;
    // Set while listening: the daemon's name on the bus.
    QDBusServiceWatcher* watcher_ = nullptr;
    // The daemon left the bus since it was last there.
    bool left_ = false;
    Reading last_;

    // The reading under way: its calls, the devices listed, whether one could not be read, the
    // battery found.
    BusReading reading_;
    QList<QDBusObjectPath> devices_;
    bool unread_ = false;
    Battery found_;
};

} // namespace quillmere
