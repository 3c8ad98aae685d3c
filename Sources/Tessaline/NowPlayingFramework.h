#pragma once

// The now-playing framework, opened by path at run time. Only the now-playing call is required;
// every other function may be missing and then only disables what uses it.
#include "Platform/MediaRemote/MediaRemote.h"

namespace quillmere {

struct NowPlayingFramework {
    enum class Binding { bound, notLoadable, lacksNowPlayingInfo };

    // Opens the library with every symbol bound at once and looks the functions up.
    Binding bind(const char* path);
    // The loader's text for the last failure to open.
    const char* loaderError() const { return loaderError_; }
    // The string held by a notification-name symbol; null when the symbol is missing or holds
    // null.
    CFStringRef notificationName(const char* symbol) const;

    // The path of the framework: $QUILLMERE_NOWPLAYING_FRAMEWORK when set (tests use it), else
    // `builtIn`, the provider's path fixed when the bridge was built; when nothing is there and
    // `besideSelf` (the provider in the bridge library's own folder) exists, that one: a copy
    // installed under another prefix than the one it was built for, or moved with its folder.
    static const char* path(const char* builtIn, const char* besideSelf = nullptr);

    void* handle = nullptr;
    MRMediaRemoteGetNowPlayingInfoFunction mr_get_info = nullptr;
    MRMediaRemoteGetNowPlayingApplicationPIDFunction mr_get_pid = nullptr;
    MRMediaRemoteGetNowPlayingApplicationIsPlayingFunction mr_is_playing = nullptr;
    MRMediaRemoteSendCommandFunction mr_send = nullptr;
    MRMediaRemoteSetElapsedTimeFunction mr_set_elapsed = nullptr;
    MRMediaRemoteRegisterForNowPlayingNotificationsFunction mr_register = nullptr;

private:
    const char* loaderError_ = "";
};

} // namespace quillmere
