#pragma once

#include "NotchCore/Media/NowPlayingSource.h"
#include "NotchCore/Media/PlayerScripting.h"
#include "NotchCore/Support/Scheduler.h"

#include <QString>
#include <QStringList>

#include <functional>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quillmere {

class Clock;

// The fallback now-playing source: while started it asks the two supported players for their
// state by script every 2 s, picks the one that plays (else the first paused one) and publishes
// its track, without artwork, once every running player answered; a poll that comes while one
// still waits is skipped. Commands go to that player by script, and the player is read again
// 0.3 s after it answered. Main thread only; `onUpdate` is called there.
class AppleScriptMediaSource final : public NowPlayingSource {
public:
    struct Player {
        QString bundleID;
        double durationScale; // turns the player's duration into seconds
    };
    // The supported players, in order of preference.
    static const std::vector<Player>& players();

    AppleScriptMediaSource(std::shared_ptr<PlayerScripting> scripting, Scheduler& scheduler,
                           const Clock& clock);
    ~AppleScriptMediaSource() override;

    // True while at least one supported player runs.
    bool isAvailable() const override;
    void start() override;
    // Stops polling and forgets the last value, so the next start publishes again.
    void stop() override;
    void send(const MediaCommand& command) override;

    static constexpr double pollInterval = 2.0;
    static constexpr double pollTolerance = 0.5;
    static constexpr double commandPollDelay = 0.3;

    // The script that reads a player's state: empty while stopped, else six tab-separated texts
    // (state, title, artist, album, duration, position).
    static QString pollScript(const QString& bundleID);
    // The script that carries out a command on a player; nothing when that player cannot.
    static std::optional<QString> commandScript(const QString& bundleID,
                                                const MediaCommand& command);
    // The index of the first "playing" state, else of the first known state.
    static std::optional<std::size_t> pick(const std::vector<std::optional<QString>>& states);

private:
    struct Snapshot {
        Player player;
        RunningApplication application;
        QStringList parts;
    };

    std::vector<std::pair<Player, RunningApplication>> runningPlayers() const;
    void poll();
    // Publishes the pick of one poll's replies, in the order of `running`.
    void pollAnswered(const std::vector<std::pair<Player, RunningApplication>>& running,
                      const std::vector<std::optional<QString>>& replies);
    // Runs `script`; `done` gets its text reply, none when it failed (logged). Never called once
    // the source is gone.
    void run(const QString& script, std::function<void(std::optional<QString>)> done);
    void publish(const std::optional<NowPlayingInfo>& value);

    std::shared_ptr<PlayerScripting> scripting_;
    Scheduler& scheduler_;
    const Clock& clock_;
    ScheduledTask timer_;
    bool isPolling_ = false;
    // Whether a poll waits for its replies; numbered so that a stop drops the replies of before.
    bool isAsking_ = false;
    int polls_ = 0;
    std::optional<QString> lastSignature_;
    bool hasPublished_ = false;
    std::optional<Player> current_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0); // held weakly by scheduled work
};

} // namespace quillmere
