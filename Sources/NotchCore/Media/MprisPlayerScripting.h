#pragma once

#include "NotchCore/Media/PlayerScripting.h"
#include "NotchCore/Media/ProcessInfo.h"

#include <QDBusConnection>
#include <QVariantMap>

#include <optional>

namespace quillmere {

// The players of the scripting fallback on a Linux desktop: each supported player is an MPRIS
// media player on the session bus, and the fallback's scripts are answered from its properties
// and carried out with its methods. Durations come back in the unit each player's script gives
// (seconds, or milliseconds for the second player), positions in seconds, numbers in the C
// locale. A script this runner does not know fails with an error, as an unknown script would.
class MprisPlayerScripting final : public PlayerScripting {
public:
    // On the program's session bus (SessionBus::shared), a new connection of it once the bus
    // came back after it went away.
    MprisPlayerScripting();
    explicit MprisPlayerScripting(QDBusConnection connection);

    std::vector<RunningApplication> runningApplications(const QString& bundleID) override;
    Outcome run(const QString& script) override;

    // The well-known bus name of a supported player; empty for any other identifier.
    static QString busNameFor(const QString& bundleID);

    // How long one call to a player may take before it counts as failed.
    static constexpr int callTimeoutMs = 500;

private:
    QStringList busNames(const QString& bundleID);
    Outcome poll(const QString& bundleID);
    Outcome command(const QString& bundleID, const QString& text);
    std::optional<QVariantMap> playerProperties(const QString& busName, QString* error);
    Outcome callPlayer(const QString& busName, const QString& method,
                       const QVariantList& arguments);

    QDBusConnection bus() const;

    std::optional<QDBusConnection> connection_;
    ProcessInfo processes_;
};

} // namespace quillmere
