#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace quillmere {

// Wi-Fi and the network path as the network service reads them. Main thread only.
class NetworkSource {
public:
    struct WiFi {
        bool powered = false;
        int rssi = 0; // dBm of the joined access point; 0 while not associated
        std::optional<QString> ssid;
        std::optional<QString> interfaceName;

        friend bool operator==(const WiFi&, const WiFi&) = default;
    };
    struct Path {
        bool satisfied = false; // online
        bool wired = false;     // the path runs over wired Ethernet

        friend bool operator==(const Path&, const Path&) = default;
    };

    virtual ~NetworkSource() = default;

    // `wifiChanged` runs on the main thread after any Wi-Fi event; `pathChanged` with every path
    // report, the first one soon after the start. Failed subscriptions are logged and the rest go
    // on.
    virtual void start(std::function<void()> wifiChanged,
                       std::function<void(const Path&)> pathChanged) = 0;
    virtual void stop() = 0;
    // The latest reading, at once: the main thread never waits for the daemon. None: the
    // machine has no Wi-Fi interface (or none is known yet).
    virtual std::optional<WiFi> wifi() const = 0;
    // The system's description of a refusal known at once, or none: the request went out, and the
    // switch's new state comes back as a Wi-Fi event.
    virtual std::optional<QString> setWiFiPower(bool on) = 0;
};

} // namespace quillmere
