#pragma once

// The call shapes of a now-playing framework: the library that tells what the session's media
// player is playing and carries commands to it. The bridge library opens one by path and looks
// these names up; our providers (MPRIS over D-Bus, and a scriptable one for tests) export them.
// Answers arrive through a callback with a context pointer, run on the queue given to the call.
#include "Platform/CoreFoundation/CoreFoundation.h"
#include "Platform/Dispatch/Dispatch.h"

#if defined(__cplusplus)
extern "C" {
#endif

// Runs once with the now-playing description, or null when nothing plays. The dictionary belongs
// to the framework: retain it to keep it past the callback.
typedef void (*MRMediaRemoteNowPlayingInfoCallback)(void* context, CFDictionaryRef info);
// Runs once with the now-playing application's process id, 0 when there is none.
typedef void (*MRMediaRemoteApplicationPIDCallback)(void* context, int32_t pid);
// Runs once with non-zero while the now-playing application plays.
typedef void (*MRMediaRemoteIsPlayingCallback)(void* context, unsigned char playing);

typedef void (*MRMediaRemoteGetNowPlayingInfoFunction)(dispatch_queue_t queue, void* context,
                                                       MRMediaRemoteNowPlayingInfoCallback);
typedef void (*MRMediaRemoteGetNowPlayingApplicationPIDFunction)(
    dispatch_queue_t queue, void* context, MRMediaRemoteApplicationPIDCallback);
typedef void (*MRMediaRemoteGetNowPlayingApplicationIsPlayingFunction)(
    dispatch_queue_t queue, void* context, MRMediaRemoteIsPlayingCallback);
// Asks the now-playing application to carry out a command; the options are null.
typedef Boolean (*MRMediaRemoteSendCommandFunction)(int32_t command, CFDictionaryRef options);
typedef void (*MRMediaRemoteSetElapsedTimeFunction)(double seconds);
// After this call the three notifications below are posted on the local notification center.
typedef void (*MRMediaRemoteRegisterForNowPlayingNotificationsFunction)(dispatch_queue_t queue);

// Command numbers.
enum {
    MRMediaRemoteCommandPlay = 0,
    MRMediaRemoteCommandPause = 1,
    MRMediaRemoteCommandTogglePlayPause = 2,
    MRMediaRemoteCommandNextTrack = 4,
    MRMediaRemoteCommandPreviousTrack = 5,
    MRMediaRemoteCommandAdvanceShuffleMode = 6,
    MRMediaRemoteCommandAdvanceRepeatMode = 7,
    MRMediaRemoteCommandLikeTrack = 106,
    MRMediaRemoteCommandDislikeTrack = 107,
};

#if defined(__cplusplus)
}
#endif

// The names of the framework's exports.
#define MR_GET_NOW_PLAYING_INFO "MRMediaRemoteGetNowPlayingInfo"
#define MR_GET_NOW_PLAYING_APPLICATION_PID "MRMediaRemoteGetNowPlayingApplicationPID"
#define MR_GET_NOW_PLAYING_APPLICATION_IS_PLAYING "MRMediaRemoteGetNowPlayingApplicationIsPlaying"
#define MR_SEND_COMMAND "MRMediaRemoteSendCommand"
#define MR_SET_ELAPSED_TIME "MRMediaRemoteSetElapsedTime"
#define MR_REGISTER_FOR_NOTIFICATIONS "MRMediaRemoteRegisterForNowPlayingNotifications"

// Symbols that each hold a CFStringRef: the names of the notifications.
#define MR_INFO_DID_CHANGE "kMRMediaRemoteNowPlayingInfoDidChangeNotification"
#define MR_IS_PLAYING_DID_CHANGE "kMRMediaRemoteNowPlayingApplicationIsPlayingDidChangeNotification"
#define MR_APPLICATION_DID_CHANGE "kMRMediaRemoteNowPlayingApplicationDidChangeNotification"

// Keys of the now-playing dictionary (each string is its own name).
#define MR_INFO_TITLE "kMRMediaRemoteNowPlayingInfoTitle"
#define MR_INFO_ARTIST "kMRMediaRemoteNowPlayingInfoArtist"
#define MR_INFO_ALBUM "kMRMediaRemoteNowPlayingInfoAlbum"
#define MR_INFO_CONTENT_ITEM_IDENTIFIER "kMRMediaRemoteNowPlayingInfoContentItemIdentifier"
#define MR_INFO_DURATION "kMRMediaRemoteNowPlayingInfoDuration"
#define MR_INFO_ELAPSED_TIME "kMRMediaRemoteNowPlayingInfoElapsedTime"
#define MR_INFO_PLAYBACK_RATE "kMRMediaRemoteNowPlayingInfoPlaybackRate"
#define MR_INFO_TIMESTAMP "kMRMediaRemoteNowPlayingInfoTimestamp"
#define MR_INFO_ARTWORK_DATA "kMRMediaRemoteNowPlayingInfoArtworkData"
// How the player names itself, when it does: the name to show and the id of its desktop entry.
#define MR_INFO_PLAYER_NAME "kMRMediaRemoteNowPlayingInfoPlayerName"
#define MR_INFO_PLAYER_DESKTOP_ENTRY "kMRMediaRemoteNowPlayingInfoPlayerDesktopEntry"
