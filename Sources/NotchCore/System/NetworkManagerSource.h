#pragma once

#include "NotchCore/System/NetworkSource.h"

#include <QDBusConnection>
#include <QObject>
#include <QTimer>

namespace quillmere {

// The network daemon on the system bus (NetworkManager): the Wi-Fi switch, the joined access
// point of the first Wi-Fi device, and the path from the daemon's state (online at 60,
// "connected to the site", and above) and its primary connection (wired when Ethernet).
class NetworkManagerSource final : public QObject, public NetworkSource {
    Q_OBJECT

public:
    explicit NetworkManagerSource(QDBusConnection bus = QDBusConnection::systemBus());
    ~NetworkManagerSource() override;

    void start(std::function<void()> wifiChanged,
               std::function<void(const Path&)> pathChanged) override;
    void stop() override;
    std::optional<WiFi> wifi() const override;
    std::optional<QString> setWiFiPower(bool on) override;

    // At most 32 bytes, read as UTF-8 with invalid sequences replaced.
    static QString ssidText(const QByteArray& bytes);

private slots:
    void somethingChanged();

private:
    void settle();
    Path readPath() const;

    QDBusConnection bus_;
    std::function<void()> wifiChanged_;
    std::function<void(const Path&)> pathChanged_;
    std::optional<Path> lastPath_;
    QTimer settle_; // one reading per burst of signals
    bool listening_ = false;
};

} // namespace quillmere
