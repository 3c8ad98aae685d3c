#pragma once

#include <QString>

#include <optional>

namespace quillmere {

// Wi-Fi and the network path.
struct NetworkInfo {
    bool isWiFiPowered = false;
    // Online: the network path is satisfied (before the first path report: Wi-Fi is associated).
    bool isConnected = false;
    bool isWired = false;
    std::optional<QString> ssid; // absent while not joined or while the name may not be read
    int signalBars = 0;          // 0...3
    std::optional<QString> interfaceName;
    bool hasWiFi = false;

    QString symbol() const;
    QString title() const;

    friend bool operator==(const NetworkInfo&, const NetworkInfo&) = default;
};

} // namespace quillmere
