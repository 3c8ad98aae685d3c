#pragma once

#include "NotchCore/Media/MediaCommand.h"
#include "NotchCore/Media/MediaController.h"
#include "NotchCore/Media/NowPlayingSource.h"
#include "NotchCore/Support/Scheduler.h"

#include <memory>
#include <optional>

namespace quillmere {

class AppModel;
class Clock;

// The hub of the media module: listens to the bridge process and, while the bridge gives no
// answer or has died, to the scripting fallback; keeps the model's track and the media live
// activity current; and carries out the user's player commands, first on the record itself so
// the screen answers at once, then through the source in use. Main thread only.
class LiveMediaController final : public MediaController {
public:
    // The application's sources: the bridge process and the scripting fallback over MPRIS.
    LiveMediaController(AppModel& model, bool allowsFallback);
    // Given sources and time, for tests.
    LiveMediaController(AppModel& model, bool allowsFallback,
                        std::unique_ptr<NowPlayingSource> adapter,
                        std::unique_ptr<NowPlayingSource> fallback, Scheduler& scheduler,
                        const Clock& clock);
    ~LiveMediaController() override;

    LiveMediaController(const LiveMediaController&) = delete;
    LiveMediaController& operator=(const LiveMediaController&) = delete;

    // Wires the sources and the model's command handler, starts the bridge and the 6 s check.
    void start() override;
    // Stops the check and both sources; publishes nothing.
    void stop() override;
    void send(const MediaCommand& command);

    bool allowsFallback() const { return allowsFallback_; }
    void setAllowsFallback(bool allowed) { allowsFallback_ = allowed; }
    bool usingFallback() const { return usingFallback_; }

    // Whether the fallback should take over: allowed, not in use yet, and the bridge has not both
    // answered and stayed alive.
    static bool needsFallback(bool answered, bool alive, bool allowed, bool using_);

    static constexpr double watchdogDelay = 6.0;

private:
    void apply(const std::optional<NowPlayingInfo>& value, bool fromFallback);
    void checkPrimarySource();
    NowPlayingInfo emptyRecord() const;

    AppModel& model_;
    std::unique_ptr<NowPlayingSource> adapter_;
    std::unique_ptr<NowPlayingSource> fallback_;
    Scheduler& scheduler_;
    const Clock& clock_;
    bool allowsFallback_;
    bool usingFallback_ = false;
    ScheduledTask watchdog_;
    bool sawResponse_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0); // held weakly by callbacks
};

} // namespace quillmere
