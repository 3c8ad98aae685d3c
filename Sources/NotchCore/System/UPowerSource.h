#pragma once

#include "NotchCore/System/PowerSource.h"

#include <QDBusConnection>
#include <QObject>

namespace quillmere {

// The power daemon on the system bus (UPower): the first present battery that powers the
// machine, and whether the machine runs on it. A device that is not a battery (the mains
// adapter, a UPS, a mouse's cell) or a battery slot left empty is no battery.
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

private:
    QDBusConnection bus_;
    std::function<void()> changed_;
    bool listening_ = false;
};

} // namespace quillmere
