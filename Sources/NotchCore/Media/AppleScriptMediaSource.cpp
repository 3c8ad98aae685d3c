/*
 * Polls each running player in a fixed table with a script, picks the one playing (else the first
 * with a state) and publishes its now-playing details through onUpdate, skipping repeats. start()
 * arms a repeating timer and polls once. Each poll sends one script per running player and waits
 * for every reply before choosing; isAsking_ blocks overlapping rounds, and the polls_ counter
 * discards replies from rounds that stop() superseded. Commands go to the last chosen player, or
 * to the first running one, and schedule an extra poll shortly after. Callbacks check a weak
 * handle on alive_ before touching the object.
 */
#include "NotchCore/Media/AppleScriptMediaSource.h"

#include "NotchCore/Media/DecimalText.h"
#include "NotchCore/Support/Clock.h"
#include "NotchCore/Support/Log.h"

#include <cmath>

namespace quillmere {

namespace {

// Only the player with this id gets a like toggle in commandScript.
const QString musicID = QStringLiteral("com.apple.Music");

} // namespace

const std::vector<AppleScriptMediaSource::Player>& AppleScriptMediaSource::players() {
    // Order matters: pick() falls back to the first listed player with a state, and send() with no
    // chosen player targets the first running one. The number scales the reported duration.
    static const std::vector<Player> table = {
        {QStringLiteral("com.apple.Music"), 1.0},      // duration in seconds
        {QStringLiteral("com.spotify.client"), 0.001}, // duration in milliseconds
    };
    return table;
}

AppleScriptMediaSource::AppleScriptMediaSource(std::shared_ptr<PlayerScripting> scripting,
                                               Scheduler& scheduler, const Clock& clock)
    : scripting_(std::move(scripting)), scheduler_(scheduler), clock_(clock) {}

AppleScriptMediaSource::~AppleScriptMediaSource() {
    timer_.cancel();
}

// The reply is six tab-separated fields: state, title, artist, album, duration and position. A
// player that is neither playing nor paused returns an empty string, which pollAnswered treats as
// having no snapshot.
QString AppleScriptMediaSource::pollScript(const QString& bundleID) {
    return QStringLiteral("tell application id \"") + bundleID +
           QStringLiteral("\"\n"
                          "    set st to (player state as text)\n"
                          "    if st is not \"playing\" and st is not \"paused\" then return \"\"\n"
                          "    set t to name of current track\n"
                          "    set a to artist of current track\n"
                          "    set al to album of current track\n"
                          "    set d to duration of current track\n"
                          "    set p to player position\n"
                          "    return st & \"\t\" & t & \"\t\" & a & \"\t\" & al & \"\t\" & "
                          "(d as text) & \"\t\" & (p as text)\n"
                          "end tell");
}

std::optional<QString> AppleScriptMediaSource::commandScript(const QString& bundleID,
                                                             const MediaCommand& command) {
    QString text;
    switch (command.kind) {
    case MediaCommand::Kind::seek:
        // A NaN or infinite position gives no script, so send() sends nothing.
        if (!std::isfinite(command.position)) {
            return std::nullopt;
        }
        text = QStringLiteral("set player position to ") + DecimalText::shortest(command.position);
        break;
    case MediaCommand::Kind::playPause:
        text = QStringLiteral("playpause");
        break;
    case MediaCommand::Kind::next:
        text = QStringLiteral("next track");
        break;
    case MediaCommand::Kind::previous:
        text = QStringLiteral("previous track");
        break;
    case MediaCommand::Kind::toggleShuffle:
        text = QStringLiteral("set shuffling to not shuffling");
        break;
    case MediaCommand::Kind::toggleLike:
        // Other players get no like script, so send() does nothing for them.
        if (bundleID != musicID) {
            return std::nullopt;
        }
        text = QStringLiteral("set favorited of current track to not (favorited of current track)");
        break;
    }
    return QStringLiteral("tell application id \"") + bundleID + QStringLiteral("\" to ") + text;
}

// A playing player wins over earlier paused ones: states {paused, playing} give 1, {none, paused}
// give 1, and all none give none.
std::optional<std::size_t>
AppleScriptMediaSource::pick(const std::vector<std::optional<QString>>& states) {
    for (std::size_t i = 0; i < states.size(); ++i) {
        if (states[i] && *states[i] == QLatin1String("playing")) {
            return i;
        }
    }
    for (std::size_t i = 0; i < states.size(); ++i) {
        if (states[i]) {
            return i;
        }
    }
    return std::nullopt;
}

std::vector<std::pair<AppleScriptMediaSource::Player, RunningApplication>>
AppleScriptMediaSource::runningPlayers() const {
    std::vector<std::pair<Player, RunningApplication>> result;
    // Only the first running instance of each player is kept.
    for (const Player& player : players()) {
        const std::vector<RunningApplication> running =
            scripting_->runningApplications(player.bundleID);
        if (!running.empty()) {
            result.emplace_back(player, running.front());
        }
    }
    return result;
}

bool AppleScriptMediaSource::isAvailable() const {
    return !runningPlayers().empty();
}

void AppleScriptMediaSource::start() {
    // Repeated start() calls neither add a second timer nor poll again.
    if (isPolling_) {
        return;
    }
    isPolling_ = true;
    std::weak_ptr<int> alive = alive_;
    timer_ = scheduler_.every(pollInterval, pollTolerance, [this, alive] {
        if (alive.lock()) {
            poll();
        }
    });
    poll();
}

void AppleScriptMediaSource::stop() {
    timer_.cancel();
    timer_ = ScheduledTask();
    isPolling_ = false;
    // Clearing isAsking_ lets a later start() poll at once, even while an old round is still
    // unanswered.
    isAsking_ = false;
    // Bumping polls_ makes replies from a round still in flight drop on arrival. Clearing
    // hasPublished_ lets the next publish through even if it repeats the last value.
    ++polls_;
    hasPublished_ = false;
    lastSignature_.reset();
    current_.reset();
}

void AppleScriptMediaSource::run(const QString& script,
                                 std::function<void(std::optional<QString>)> done) {
    std::weak_ptr<int> alive = alive_;
    scripting_->run(script, [alive, done = std::move(done)](PlayerScripting::Outcome outcome) {
        // A reply that arrives after the weak handle has expired is dropped without calling done.
        if (!alive.lock()) {
            return;
        }
        switch (outcome.kind) {
        // A non-script outcome and a failure both report no reply; only failures are logged.
        case PlayerScripting::Outcome::Kind::notAScript:
            done(std::nullopt);
            return;
        case PlayerScripting::Outcome::Kind::failed:
            qCCritical(Log::media()).noquote() << QStringLiteral("MPRIS: %1").arg(outcome.error);
            done(std::nullopt);
            return;
        case PlayerScripting::Outcome::Kind::done:
            done(outcome.reply);
            return;
        }
    });
}

void AppleScriptMediaSource::poll() {
    // A round still waiting blocks new ones, so timer ticks during slow replies are skipped.
    if (isAsking_) {
        return;
    }
    const auto running = runningPlayers();
    // With no player running, none is published at once and no script is run.
    if (running.empty()) {
        current_.reset();
        publish(std::nullopt);
        return;
    }
    struct Round {
        std::vector<std::pair<Player, RunningApplication>> running;
        std::vector<std::optional<QString>> replies;
        std::size_t left = 0;
    };
    // The shared round collects replies by index. left counts down, and whichever reply comes last
    // triggers pollAnswered.
    auto round = std::make_shared<Round>(Round{running, {}, running.size()});
    round->replies.resize(running.size());
    isAsking_ = true;
    const int poll = ++polls_;
    for (std::size_t i = 0; i < running.size(); ++i) {
        run(pollScript(running[i].first.bundleID),
            [this, round, i, poll](std::optional<QString> reply) {
                // Replies from a round that stop() superseded are ignored and leave isAsking_ as
                // stop() set it.
                if (poll != polls_) {
                    return;
                }
                round->replies[i] = std::move(reply);
                if (--round->left > 0) {
                    return;
                }
                isAsking_ = false;
                pollAnswered(round->running, round->replies);
            });
    }
}

void AppleScriptMediaSource::pollAnswered(
    const std::vector<std::pair<Player, RunningApplication>>& running,
    const std::vector<std::optional<QString>>& replies) {
    std::vector<std::optional<Snapshot>> snapshots;
    std::vector<std::optional<QString>> states;
    for (std::size_t i = 0; i < running.size(); ++i) {
        const std::optional<QString>& reply = replies[i];
        std::optional<Snapshot> snapshot;
        // An empty or short reply (fewer than six fields) counts as a player with no state, so it
        // cannot be picked.
        if (reply && !reply->isEmpty()) {
            const QStringList parts = reply->split(QLatin1Char('\t'));
            if (parts.size() >= 6) {
                snapshot = Snapshot{running[i].first, running[i].second, parts};
            }
        }
        // Field 0 is the state text that pick() chooses by.
        states.push_back(snapshot ? std::optional<QString>(snapshot->parts[0]) : std::nullopt);
        snapshots.push_back(std::move(snapshot));
    }
    const std::optional<std::size_t> index = pick(states);
    if (!index) {
        current_.reset();
        publish(std::nullopt);
        return;
    }
    const Snapshot& chosen = *snapshots[*index];
    current_ = chosen.player;
    NowPlayingInfo info;
    info.title = chosen.parts[1];
    info.artist = chosen.parts[2];
    info.album = chosen.parts[3];
    // Listed again now: the name a player gives itself may have come in while it was asked.
    const std::vector<RunningApplication> now =
        scripting_->runningApplications(chosen.player.bundleID);
    // Falls back to the name listed when the poll began if the player is no longer listed or now
    // gives an empty name.
    info.appName = now.empty() || now.front().localizedName.isEmpty()
                       ? chosen.application.localizedName
                       : now.front().localizedName;
    info.appBundleID = chosen.player.bundleID;
    // Text that does not parse counts as 0. A duration of 215000 with scale 0.001 becomes 215
    // seconds; the position is used unscaled.
    info.duration = DecimalText::parse(chosen.parts[4]).value_or(0) * chosen.player.durationScale;
    info.elapsed = DecimalText::parse(chosen.parts[5]).value_or(0);
    info.isPlaying = chosen.parts[0] == QLatin1String("playing");
    info.capturedAt = clock_.now();
    publish(info);
}

void AppleScriptMediaSource::publish(const std::optional<NowPlayingInfo>& value) {
    std::optional<QString> signature;
    if (value) {
        // The signature leaves out album, duration and app, and writes elapsed with no decimals. A
        // poll that differs only there, such as elapsed 12.3 then 12.4, publishes nothing.
        signature = QStringList{value->title, value->artist,
                                value->isPlaying ? QStringLiteral("true") : QStringLiteral("false"),
                                DecimalText::fixed(value->elapsed, 0)}
                        .join(QLatin1Char('|'));
    }
    // hasPublished_ makes the first "none" publish go through, even though its empty signature
    // equals the reset lastSignature_.
    if (signature == lastSignature_ && hasPublished_) {
        return;
    }
    lastSignature_ = signature;
    hasPublished_ = true;
    if (onUpdate) {
        onUpdate(value);
    }
}

void AppleScriptMediaSource::send(const MediaCommand& command) {
    QString target;
    // Commands follow the last chosen player; with none chosen, they go to the first running
    // player in table order.
    if (current_) {
        target = current_->bundleID;
    } else {
        const auto running = runningPlayers();
        if (running.empty()) {
            return;
        }
        target = running.front().first.bundleID;
    }
    const std::optional<QString> script = commandScript(target, command);
    if (!script) {
        return;
    }
    // Whatever the command's outcome, a poll follows after commandPollDelay so the published state
    // catches up. run() has already dropped the reply if the object went away.
    run(*script, [this](const std::optional<QString>&) {
        std::weak_ptr<int> alive = alive_;
        scheduler_.after(commandPollDelay, [this, alive] {
            // A source stopped in the meantime delivers nothing.
            if (alive.lock() && isPolling_) {
                poll();
            }
        });
    });
}

} // namespace quillmere
