/*
 * Finds, opens and binds the now-playing library at run time. path picks the file to load, and
 * bind opens it with dlopen and fills the function pointers with dlsym. notificationName reads a
 * string constant through the same handle, so it returns null until bind has opened the library.
 */
#include "Tessaline/NowPlayingFramework.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

namespace quillmere {

namespace {

template <typename Function> Function lookUp(void* handle, const char* name) {
    return reinterpret_cast<Function>(dlsym(handle, name));
}

} // namespace

const char* NowPlayingFramework::path(const char* builtIn, const char* besideSelf) {
    const char* override = getenv("QUILLMERE_NOWPLAYING_FRAMEWORK");
    if (override != nullptr && *override != '\0') {
        return override;
    }
    // A missing provider at both places reports the built-in path, the one a user would look for.
    if (besideSelf != nullptr && access(builtIn, F_OK) != 0 && access(besideSelf, F_OK) == 0) {
        return besideSelf;
    }
    return builtIn;
}

NowPlayingFramework::Binding NowPlayingFramework::bind(const char* path) {
    // RTLD_NOW resolves every symbol at open, so a library with an unresolved dependency fails
    // here rather than at its first call; dlerror's text is kept for loaderError.
    handle = dlopen(path, RTLD_NOW);
    if (handle == nullptr) {
        const char* error = dlerror();
        loaderError_ = error != nullptr ? error : "";
        return Binding::notLoadable;
    }
    mr_get_info = lookUp<MRMediaRemoteGetNowPlayingInfoFunction>(handle, MR_GET_NOW_PLAYING_INFO);
    mr_get_pid = lookUp<MRMediaRemoteGetNowPlayingApplicationPIDFunction>(
        handle, MR_GET_NOW_PLAYING_APPLICATION_PID);
    mr_is_playing = lookUp<MRMediaRemoteGetNowPlayingApplicationIsPlayingFunction>(
        handle, MR_GET_NOW_PLAYING_APPLICATION_IS_PLAYING);
    mr_send = lookUp<MRMediaRemoteSendCommandFunction>(handle, MR_SEND_COMMAND);
    mr_set_elapsed = lookUp<MRMediaRemoteSetElapsedTimeFunction>(handle, MR_SET_ELAPSED_TIME);
    mr_register = lookUp<MRMediaRemoteRegisterForNowPlayingNotificationsFunction>(
        handle, MR_REGISTER_FOR_NOTIFICATIONS);
    return mr_get_info != nullptr ? Binding::bound : Binding::lacksNowPlayingInfo;
}

CFStringRef NowPlayingFramework::notificationName(const char* symbol) const {
    if (handle == nullptr) {
        return nullptr;
    }
    // The symbol names a variable that holds a CFStringRef rather than the string itself, so its
    // address is dereferenced.
    auto* slot = static_cast<const CFStringRef*>(dlsym(handle, symbol));
    return slot != nullptr ? *slot : nullptr;
}

} // namespace quillmere
