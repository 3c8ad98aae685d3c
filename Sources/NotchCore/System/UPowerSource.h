#pragma once

#include "NotchCore/System/PowerSource.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>

namespace quillmere {

// The power daemon on the system bus (UPower): the first present battery that powers the
// machine, and whether the machine runs on it. A device that is not a battery (the mains
// adapter, a UPS, a mouse's cell) or a battery slot left empty is no battery. A device that cannot
// be read is passed over: a battery beside it counts, but without one the reading is no answer, as
// the unread device may be the battery. While listening it follows the daemon's name on the bus
// too: a daemon that leaves takes its battery with it, one that comes (back) is read again.
class UPowerSource final : public QObject, public PowerSource {
    Q_OBJECT

public:
    explicit UPowerSource(QDBusConnection bus = QDBusConnection::systemBus());
    ~UPowerSource() override;

    bool start(std::function<void()> changed) override;
    void stop() override;
    Reading read() const override;

private slots:
    void somethingChanged();
    void ownerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

private:
    QDBusConnection bus_;
    std::function<void()> changed_;
    bool listening_ = false;
    // Set while listening: the daemon's name on the bus.
    QDBusServiceWatcher* watcher_ = nullptr;
    // The daemon left the bus since it was last there.
    bool left_ = false;
};

} // namespace quillmere
