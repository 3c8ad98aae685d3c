#pragma once

#include "NotchCore/System/NetworkInfo.h"
#include "NotchCore/System/NetworkSource.h"

#include <functional>
#include <memory>

namespace quillmere {

// Reports Wi-Fi and the network path as a NetworkInfo and switches Wi-Fi power. A stopped
// service is not started again: its owner makes a new one. Main thread only.
class NetworkService {
public:
    explicit NetworkService(std::unique_ptr<NetworkSource> source);
    ~NetworkService();
    NetworkService(const NetworkService&) = delete;
    NetworkService& operator=(const NetworkService&) = delete;

    std::function<void(const NetworkInfo&)> onChange;

    // Subscribes and reports once.
    void start();
    void stop();
    NetworkInfo read() const;
    // Whether the switch was asked for; a request that went out reports.
    bool setWiFiPower(bool on);
    // The desktop asks no permission for the network name: reports at once.
    void requestNameAccess();

    static int bars(int rssi, bool linked);
    // A signal strength in per cent as dBm: -100 + 0.6 × strength.
    static int rssi(int strength);

private:
    void report();
    void applyPath(const NetworkSource::Path& path);

    std::unique_ptr<NetworkSource> source_;
    bool isPathReady_ = false;
    bool isConnected_ = false;
    bool isWired_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0); // held weakly by callbacks
};

} // namespace quillmere
