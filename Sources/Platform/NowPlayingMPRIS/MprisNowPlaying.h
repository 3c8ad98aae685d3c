#pragma once

// The now-playing framework over MPRIS: the session's media players on D-Bus. The now-playing
// player is the one that plays; when none does, the one that played last (then any paused one).
// Reads and commands run on a serial queue of the provider's own and answer on the caller's queue;
// a thread of its own listens for the players' changes and posts the framework's notifications.
#include "Platform/MediaRemote/MediaRemote.h"
#include "Platform/NowPlayingMPRIS/MprisBus.h"

#include <mutex>
#include <optional>
#include <string>

namespace quillmere {

class MprisNowPlaying {
public:
    // Artwork is read only from a local file no larger than this.
    static constexpr long long artworkLimit = 4 * 1024 * 1024;

    static MprisNowPlaying& shared();

    void getInfo(dispatch_queue_t queue, void* context, MRMediaRemoteNowPlayingInfoCallback done);
    void getPid(dispatch_queue_t queue, void* context, MRMediaRemoteApplicationPIDCallback done);
    void getPlaying(dispatch_queue_t queue, void* context, MRMediaRemoteIsPlayingCallback done);
    void sendCommand(int32_t command);
    void setElapsed(double seconds);
    void registerForNotifications(dispatch_queue_t queue);

    // The bytes of a local file named by a file: URL, when it is a regular file within the limit.
    static std::optional<std::string> readArtwork(const std::string& url);

private:
    MprisNowPlaying();

    // On the provider's queue.
    std::optional<MprisPlayerState> currentPlayer(bool includeStopped);
    CFDictionaryRef describe(const MprisPlayerState& player);
    void carryOut(int32_t command);
    void seekTo(double seconds);

    void listen();
    void post(CFStringRef name);
    void noteActive(const std::string& owner);

    dispatch_queue_t queue_;
    MprisBus bus_;
    std::mutex mutex_;
    std::string lastActiveOwner_;
    dispatch_queue_t notificationQueue_ = nullptr;
    bool listening_ = false;
};

} // namespace quillmere
