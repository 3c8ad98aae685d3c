/*
 * Keeps the path state that a NetworkSource reports and merges it with the source's latest Wi-Fi
 * reading into a NetworkInfo, which report() hands to onChange. start() wires the source's two
 * callbacks to report() and applyPath().
 */
#include "NotchCore/System/NetworkService.h"

#include "NotchCore/Support/Log.h"

#include <algorithm>
#include <cmath>

namespace quillmere {

NetworkService::NetworkService(std::unique_ptr<NetworkSource> source)
    : source_(std::move(source)) {}

NetworkService::~NetworkService() {
    stop();
}

void NetworkService::start() {
    // The callbacks hold alive_ only weakly and do nothing once the service, and alive_ with it,
    // is gone.
    std::weak_ptr<int> alive = alive_;
    source_->start(
        [this, alive] {
            if (!alive.expired()) {
                report();
            }
        },
        [this, alive](const NetworkSource::Path& path) {
            if (!alive.expired()) {
                applyPath(path);
            }
        });
    report();
}

void NetworkService::stop() {
    if (source_) {
        source_->stop();
    }
}

void NetworkService::applyPath(const NetworkSource::Path& path) {
    isPathReady_ = true;
    isConnected_ = path.satisfied;
    isWired_ = path.wired;
    report();
}

void NetworkService::report() {
    if (onChange) {
        const auto handler = onChange;
        handler(read());
    }
}

// Needs a link; for example, -60 dBm gives 2 bars and -85 dBm gives 0.
int NetworkService::bars(int rssi, bool linked) {
    if (!linked) {
        return 0;
    }
    if (rssi >= -55) {
        return 3;
    }
    if (rssi >= -67) {
        return 2;
    }
    if (rssi >= -80) {
        return 1;
    }
    return 0;
}

int NetworkService::rssi(int strength) {
    // Strength is first clamped to 0...100, so 50 gives -70 and 150 gives -40.
    return int(std::lround(-100.0 + 0.6 * std::clamp(strength, 0, 100)));
}

NetworkInfo NetworkService::read() const {
    NetworkInfo info;
    info.isWired = isWired_;
    const auto wifi = source_->wifi();
    if (!wifi) {
        // With no Wi-Fi, the machine is online only once a path report says so, and full bars are
        // shown.
        info.isConnected = isPathReady_ && isConnected_;
        info.signalBars = 3;
        return info;
    }
    const bool linked = wifi->rssi != 0 && wifi->powered;
    info.isWiFiPowered = wifi->powered;
    // Before the first path report, a powered Wi-Fi with a signal counts as online.
    info.isConnected = isPathReady_ ? isConnected_ : linked;
    info.ssid = wifi->ssid;
    info.signalBars = bars(wifi->rssi, linked);
    info.interfaceName = wifi->interfaceName;
    info.hasWiFi = true;
    return info;
}

bool NetworkService::setWiFiPower(bool on) {
    // With no Wi-Fi known, the source is not asked at all.
    if (!source_->wifi()) {
        return false;
    }
    if (const auto error = source_->setWiFiPower(on)) {
        qCCritical(Log::system(), "Wi-Fi не переключился: %s", qUtf8Printable(*error));
        return false;
    }
    report();
    return true;
}

void NetworkService::requestNameAccess() {
    report();
}

} // namespace quillmere
