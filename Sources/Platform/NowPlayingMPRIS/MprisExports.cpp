// The framework's exports, answered by the MPRIS provider.
#include "Platform/NowPlayingMPRIS/MprisNowPlaying.h"

using quillmere::MprisNowPlaying;

#define MPRIS_EXPORT __attribute__((visibility("default")))

extern "C" {

// Each starts null and gets its name from nameNotifications when the library loads.
MPRIS_EXPORT CFStringRef kMRMediaRemoteNowPlayingInfoDidChangeNotification = nullptr;
MPRIS_EXPORT CFStringRef kMRMediaRemoteNowPlayingApplicationIsPlayingDidChangeNotification =
    nullptr;
MPRIS_EXPORT CFStringRef kMRMediaRemoteNowPlayingApplicationDidChangeNotification = nullptr;

MPRIS_EXPORT void MRMediaRemoteGetNowPlayingInfo(dispatch_queue_t queue, void* context,
                                                 MRMediaRemoteNowPlayingInfoCallback done) {
    // Every export forwards to the one provider, which is never destroyed.
    MprisNowPlaying::shared().getInfo(queue, context, done);
}

MPRIS_EXPORT void
MRMediaRemoteGetNowPlayingApplicationPID(dispatch_queue_t queue, void* context,
                                         MRMediaRemoteApplicationPIDCallback done) {
    MprisNowPlaying::shared().getPid(queue, context, done);
}

MPRIS_EXPORT void
MRMediaRemoteGetNowPlayingApplicationIsPlaying(dispatch_queue_t queue, void* context,
                                               MRMediaRemoteIsPlayingCallback done) {
    MprisNowPlaying::shared().getPlaying(queue, context, done);
}

// Always true, because the command is only queued and its outcome is unknown at this point; the
// options are ignored.
MPRIS_EXPORT Boolean MRMediaRemoteSendCommand(int32_t command, CFDictionaryRef) {
    MprisNowPlaying::shared().sendCommand(command);
    return true;
}

MPRIS_EXPORT void MRMediaRemoteSetElapsedTime(double seconds) {
    MprisNowPlaying::shared().setElapsed(seconds);
}

MPRIS_EXPORT void MRMediaRemoteRegisterForNowPlayingNotifications(dispatch_queue_t queue) {
    MprisNowPlaying::shared().registerForNotifications(queue);
}
}

namespace {

// A load-time constructor, so the three symbols hold their names before dlopen returns and before
// anyone can look them up.
__attribute__((constructor)) void nameNotifications() {
    kMRMediaRemoteNowPlayingInfoDidChangeNotification = CFSTR(MR_INFO_DID_CHANGE);
    kMRMediaRemoteNowPlayingApplicationIsPlayingDidChangeNotification =
        CFSTR(MR_IS_PLAYING_DID_CHANGE);
    kMRMediaRemoteNowPlayingApplicationDidChangeNotification = CFSTR(MR_APPLICATION_DID_CHANGE);
}

} // namespace
