#pragma once

#include "NotchCore/Media/PlayerScripting.h"
#include "NotchCore/Media/ProcessInfo.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QVariantMap>

#include <functional>
#include <memory>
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
    explicit MprisPlayerScripting(QDBusConnection connection, int timeoutMs = callTimeoutMs);
    ~MprisPlayerScripting() override;

    // Only the bus is asked here. The name a player gives itself is asked for in the background
    // the first time it is seen: until it answers, the name of the process behind the bus name
    // stands in.
    std::vector<RunningApplication> runningApplications(const QString& bundleID) override;
    // Every call to a player is sent without waiting; `done` gets the outcome when it answered.
    void run(const QString& script, std::function<void(Outcome)> done) override;

    // The well-known bus name of a supported player; empty for any other identifier.
    static QString busNameFor(const QString& bundleID);

    // How long one call to a player may take before it counts as failed.
    static constexpr int callTimeoutMs = 500;

private:
    using Answered = std::function<void(const QDBusMessage& reply)>;
    using PropertiesAnswered =
        std::function<void(const std::optional<QVariantMap>& properties, const QString& error)>;

    QStringList busNames(const QString& bundleID);
    void poll(const QString& bundleID, std::function<void(Outcome)> done);
    void command(const QString& bundleID, const QString& text, std::function<void(Outcome)> done);
    void playerProperties(const QString& busName, PropertiesAnswered answered);
    void callPlayer(const QString& busName, const QString& method, const QVariantList& arguments,
                    std::function<void(Outcome)> done);
    // Sends `message` without waiting; `answered` gets the reply (an error after the time limit)
    // unless the runner ended first.
    void ask(const QDBusMessage& message, Answered answered);

    QDBusConnection bus() const;

    std::optional<QDBusConnection> connection_;
    int timeoutMs_ = callTimeoutMs;
    ProcessInfo processes_;
    // The names the players gave themselves, by bus name; empty while asked or when none.
    QHash<QString, QString> identities_;
    // Receives the answers of outstanding calls; they end with it.
    std::unique_ptr<QObject> context_;
};

} // namespace quillmere
