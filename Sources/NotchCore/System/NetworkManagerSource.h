#pragma once

#include "NotchCore/System/BusReading.h"
#include "NotchCore/System/NetworkSource.h"
#include "NotchCore/System/SystemBusCalls.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QList>
#include <QObject>
#include <QTimer>
#include <QVariantMap>

namespace quillmere {

// The network daemon on the system bus (NetworkManager): the Wi-Fi switch, the joined access
// point of the first Wi-Fi device, and the path from the daemon's state (online at 60,
// "connected to the site", and above) and its primary connection (wired when Ethernet).
//
// Nothing here waits for the daemon: a reading is a chain of calls whose replies come back through
// the event loop, one reading at a time, started by a burst of the daemon's signals; a burst during
// one is read after it. wifi() gives the last reading. A daemon that does not answer in time keeps
// what was read before and is asked again, 1 s after and twice as long each time up to a minute.
class NetworkManagerSource final : public QObject, public NetworkSource {
    Q_OBJECT

public:
    // `timeoutMs` bounds each call.
    explicit NetworkManagerSource(QDBusConnection bus = QDBusConnection::systemBus(),
                                  int timeoutMs = SystemBusCalls::timeoutMs);
    ~NetworkManagerSource() override;

    void start(std::function<void()> wifiChanged,
               std::function<void(const Path&)> pathChanged) override;
    void stop() override;
    std::optional<WiFi> wifi() const override { return wifi_; }
    // Sent without waiting: a refusal that comes later is logged, and the switch read again.
    std::optional<QString> setWiFiPower(bool on) override;

    // At most 32 bytes, read as UTF-8 with invalid sequences replaced.
    static QString ssidText(const QByteArray& bytes);

private slots:
    void somethingChanged();

private:
    void settle();
    void beginReading();
    void managerRead(const QDBusMessage& reply);
    void readDevice(int index);
    void deviceRead(int index, const QDBusMessage& reply);
    void accessPointRead(const QDBusMessage& reply);
    // Ends the reading with what it found; a reading that timed out keeps the last one.
    void finish(bool timedOut);

    QDBusConnection bus_;
    int timeoutMs_;
    std::function<void()> wifiChanged_;
    std::function<void(const Path&)> pathChanged_;
    std::optional<Path> lastPath_;
    std::optional<WiFi> wifi_;
    QTimer settle_; // one reading per burst of signals
    bool listening_ = false;

    // The reading under way: its calls, and what it found so far.
    BusReading reading_;
    QVariantMap manager_;
    QList<QDBusObjectPath> devices_;
    Path path_;
    std::optional<WiFi> found_;
};

} // namespace quillmere
