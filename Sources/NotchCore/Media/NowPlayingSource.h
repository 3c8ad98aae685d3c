#pragma once

#include "NotchCore/Media/MediaCommand.h"
#include "NotchCore/Media/NowPlayingInfo.h"

#include <functional>
#include <optional>

namespace quillmere {

// A source of now-playing readings: the bridge process or the player-scripting fallback.
class NowPlayingSource {
public:
    virtual ~NowPlayingSource() = default;

    // Called with a reading when something plays or is paused, and with nothing when nothing
    // plays. Each source says on which thread it calls.
    std::function<void(const std::optional<NowPlayingInfo>&)> onUpdate;

    // The source can deliver at this moment.
    virtual bool isAvailable() const = 0;
    virtual void start() = 0;
    // Stops delivering and releases what `start` acquired.
    virtual void stop() = 0;
    virtual void send(const MediaCommand& command) = 0;
};

} // namespace quillmere
