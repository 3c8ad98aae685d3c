/*
 * Turns a NetworkInfo into the name of its status symbol and the title shown next to it.
 */
#include "NotchCore/System/NetworkInfo.h"

#include "NotchCore/Support/L10n.h"

namespace quillmere {

// Checked in order: wired wins over every Wi-Fi state, a missing Wi-Fi interface wins over power,
// and power wins over being online.
QString NetworkInfo::symbol() const {
    if (isWired) {
        return QStringLiteral("cable.connector");
    }
    if (!hasWiFi) {
        return QStringLiteral("network.slash");
    }
    if (!isWiFiPowered) {
        return QStringLiteral("wifi.slash");
    }
    if (!isConnected) {
        return QStringLiteral("wifi.exclamationmark");
    }
    return QStringLiteral("wifi");
}

// A non-empty network name wins, then wired, then online, then Wi-Fi switched off, and last not
// connected; each text is looked up by key, with the given fallback.
QString NetworkInfo::title() const {
    if (ssid && !ssid->isEmpty()) {
        return *ssid;
    }
    if (isWired) {
        return L10n::text(QStringLiteral("network.wired"), QStringLiteral("Ethernet"));
    }
    if (isConnected) {
        return L10n::text(QStringLiteral("network.connected"), QStringLiteral("Подключено"));
    }
    if (hasWiFi && !isWiFiPowered) {
        return L10n::text(QStringLiteral("network.off"), QStringLiteral("Выключен"));
    }
    return L10n::text(QStringLiteral("network.none"), QStringLiteral("Не подключено"));
}

} // namespace quillmere
