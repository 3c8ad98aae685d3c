/*
 * Answers the framework's calls from whichever MPRIS player looks current. Each query or command
 * is wrapped in a heap Request and run on the provider's serial queue, so bus_ is only used from
 * that queue; queries are then answered on the caller's queue by answer, which frees the Request.
 * currentPlayer ranks every player by status, and the owner last seen playing breaks ties. A
 * detached listener thread with its own connection watches bus signals, records that owner and
 * posts change notifications on the most recently registered queue. mutex_ guards
 * lastActiveOwner_, notificationQueue_ and listening_.
 */
#include "Platform/NowPlayingMPRIS/MprisNowPlaying.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <thread>

namespace quillmere {

namespace {

// A call from the framework's caller, carried to the provider's queue and answered on the
// caller's queue.
struct Request {
    // The provider whose queue runs the work.
    MprisNowPlaying* provider;
    // Where the answer runs; null for commands and seeks, which get no answer.
    dispatch_queue_t queue;
    void* context;
    MRMediaRemoteNowPlayingInfoCallback info = nullptr;
    MRMediaRemoteApplicationPIDCallback pid = nullptr;
    MRMediaRemoteIsPlayingCallback playing = nullptr;
    // Created by describe and released by answer once the callback has run.
    CFDictionaryRef dictionary = nullptr;
    int32_t pidValue = 0;
    bool playingValue = false;
    int32_t command = 0;
    double seconds = 0;
};

// Exactly one callback pointer is set per query request, and it picks which value is delivered.
void answer(void* context) {
    auto* request = static_cast<Request*>(context);
    if (request->info != nullptr) {
        request->info(request->context, request->dictionary);
        CFRelease(request->dictionary);
    } else if (request->pid != nullptr) {
        request->pid(request->context, request->pidValue);
    } else if (request->playing != nullptr) {
        request->playing(request->context, request->playingValue ? 1 : 0);
    }
    delete request;
}

// Playing is 2, Paused is 1, and anything else, including Stopped or an empty status, is 0.
int rank(const std::string& status) {
    if (status == "Playing") {
        return 2;
    }
    return status == "Paused" ? 1 : 0;
}

// Returns -1 for a non-hex character, so callers can test before using the digit.
int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// An empty text leaves the key absent instead of storing an empty string; text that is not valid
// UTF-8 makes the create fail, and the key is skipped.
void setString(CFMutableDictionaryRef dictionary, const char* key, const std::string& text) {
    if (text.empty()) {
        return;
    }
    CFStringRef value =
        CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(text.data()),
                                static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false);
    if (value != nullptr) {
        CFDictionarySetValue(dictionary, __CFStringMakeConstantString(key), value);
        CFRelease(value);
    }
}

// Every number goes in as a double.
void setNumber(CFMutableDictionaryRef dictionary, const char* key, double number) {
    CFNumberRef value = CFNumberCreate(nullptr, kCFNumberDoubleType, &number);
    CFDictionarySetValue(dictionary, __CFStringMakeConstantString(key), value);
    CFRelease(value);
}

// The argument is a (track id, microseconds) pair, appended as an object path and an int64 for
// SetPosition.
void appendPosition(DBusMessageIter* arguments, const void* argument) {
    const auto* values = static_cast<const std::pair<std::string, int64_t>*>(argument);
    const char* track = values->first.c_str();
    dbus_int64_t position = values->second;
    dbus_message_iter_append_basic(arguments, DBUS_TYPE_OBJECT_PATH, &track);
    dbus_message_iter_append_basic(arguments, DBUS_TYPE_INT64, &position);
}

void appendOffset(DBusMessageIter* arguments, const void* argument) {
    dbus_int64_t offset = *static_cast<const int64_t*>(argument);
    dbus_message_iter_append_basic(arguments, DBUS_TYPE_INT64, &offset);
}

// The context is the notification name; it is posted with deliverImmediately set and no object or
// user info.
void postNotification(void* name) {
    CFNotificationCenterPostNotification(CFNotificationCenterGetLocalCenter(),
                                         static_cast<CFStringRef>(name), nullptr, nullptr, true);
}

} // namespace

MprisNowPlaying& MprisNowPlaying::shared() {
    // Never destroyed: the host's threads may call in while it exits.
    static MprisNowPlaying* provider = new MprisNowPlaying();
    return *provider;
}

MprisNowPlaying::MprisNowPlaying()
    : queue_(dispatch_queue_create("quillmere.mpris", DISPATCH_QUEUE_SERIAL)) {
    // Turns on libdbus locking, because the listener thread and the queue use libdbus at the same
    // time.
    dbus_threads_init_default();
}

// Reads every player on each call. score = rank * 2, plus 1 for the last active owner. Two paused
// players score 2 and 3, so the last active one wins, but a playing player (4) still beats it.
// Equal scores keep the first listed. Without includeStopped, a best player with rank 0 gives
// nullopt.
std::optional<MprisPlayerState> MprisNowPlaying::currentPlayer(bool includeStopped) {
    std::string lastActive;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The owner is copied under the lock so that the slow bus calls run without holding it.
        lastActive = lastActiveOwner_;
    }
    std::optional<MprisPlayerState> best;
    int bestScore = -1;
    for (const std::string& name : bus_.playerNames()) {
        std::optional<MprisPlayerState> player = bus_.readPlayer(name);
        if (!player) {
            continue;
        }
        const int score = rank(player->playbackStatus) * 2 +
                          (!lastActive.empty() && player->owner == lastActive ? 1 : 0);
        if (score > bestScore) {
            best = std::move(player);
            bestScore = score;
        }
    }
    if (best && !includeStopped && rank(best->playbackStatus) == 0) {
        return std::nullopt;
    }
    return best;
}

std::optional<std::string> MprisNowPlaying::readArtwork(const std::string& url) {
    static const char scheme[] = "file://";
    if (url.compare(0, sizeof scheme - 1, scheme) != 0) {
        return std::nullopt;
    }
    std::string rest = url.substr(sizeof scheme - 1);
    if (rest.compare(0, 9, "localhost") == 0) {
        rest.erase(0, 9);
    }
    if (rest.empty() || rest[0] != '/') {
        return std::nullopt;
    }
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%' && i + 2 < rest.size() && hexValue(rest[i + 1]) >= 0 &&
            hexValue(rest[i + 2]) >= 0) {
            path.push_back(static_cast<char>(hexValue(rest[i + 1]) * 16 + hexValue(rest[i + 2])));
            i += 2;
        } else {
            path.push_back(rest[i]);
        }
    }
    // A decoded %00 would cut the path short at open, so such a path is refused.
    if (path.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    // O_NONBLOCK keeps a FIFO from blocking the open; the fstat below then requires a regular
    // file.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info;
    std::optional<std::string> bytes;
    // Empty files and files over artworkLimit are skipped.
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
        info.st_size <= artworkLimit) {
        std::string content(static_cast<size_t>(info.st_size), '\0');
        size_t got = 0;
        // Loops over short reads and stops at end of file or on an error, keeping what arrived; if
        // nothing was read, the result is nullopt.
        while (got < content.size()) {
            const ssize_t n = read(fd, content.data() + got, content.size() - got);
            if (n <= 0) {
                break;
            }
            got += static_cast<size_t>(n);
        }
        content.resize(got);
        if (!content.empty()) {
            bytes = std::move(content);
        }
    }
    close(fd);
    return bytes;
}

// Returns null without metadata; otherwise a new dictionary the caller owns. Artists are joined as
// "A, B". Microseconds become seconds, so a length of 215000000 is stored as 215.0. The rate is 0
// unless the player is Playing, in which case it is the player's rate or 1.0. Looking up the
// player's name costs one more bus call per description.
CFDictionaryRef MprisNowPlaying::describe(const MprisPlayerState& player) {
    if (!player.hasMetadata) {
        return nullptr;
    }
    CFMutableDictionaryRef info = CFDictionaryCreateMutable(
        nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    setString(info, MR_INFO_TITLE, player.title);
    std::string artists;
    for (const std::string& artist : player.artists) {
        artists += (artists.empty() ? "" : ", ") + artist;
    }
    setString(info, MR_INFO_ARTIST, artists);
    setString(info, MR_INFO_ALBUM, player.album);
    setString(info, MR_INFO_CONTENT_ITEM_IDENTIFIER, player.trackId);
    // The player's own name: its process may be an interpreter that says nothing about it.
    const MprisPlayerName name = bus_.readName(player.busName);
    setString(info, MR_INFO_PLAYER_NAME, name.identity);
    setString(info, MR_INFO_PLAYER_DESKTOP_ENTRY, name.desktopEntry);
    if (player.lengthUs && *player.lengthUs > 0) {
        setNumber(info, MR_INFO_DURATION, static_cast<double>(*player.lengthUs) / 1e6);
    }
    if (player.positionUs && *player.positionUs >= 0) {
        setNumber(info, MR_INFO_ELAPSED_TIME, static_cast<double>(*player.positionUs) / 1e6);
    }
    const bool playing = player.playbackStatus == "Playing";
    setNumber(info, MR_INFO_PLAYBACK_RATE, playing ? player.rate.value_or(1.0) : 0.0);
    // The position was read just now.
    CFDateRef now = CFDateCreate(nullptr, CFAbsoluteTimeGetCurrent());
    CFDictionarySetValue(info, CFSTR(MR_INFO_TIMESTAMP), now);
    CFRelease(now);
    if (std::optional<std::string> artwork = readArtwork(player.artUrl)) {
        CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(artwork->data()),
                                      static_cast<CFIndex>(artwork->size()));
        CFDictionarySetValue(info, CFSTR(MR_INFO_ARTWORK_DATA), data);
        CFRelease(data);
    }
    return info;
}

void MprisNowPlaying::getInfo(dispatch_queue_t queue, void* context,
                              MRMediaRemoteNowPlayingInfoCallback done) {
    // Aggregate initialisation fills provider, queue and context; the other fields keep their
    // defaults.
    auto* request = new Request{this, queue, context};
    request->info = done;
    dispatch_async_f(queue_, request, [](void* context) {
        auto* request = static_cast<Request*>(context);
        MprisNowPlaying* self = request->provider;
        // A stopped or absent player leaves the dictionary null, so the callback gets null.
        if (auto player = self->currentPlayer(false)) {
            request->dictionary = self->describe(*player);
        }
        dispatch_async_f(request->queue, request, answer);
    });
}

void MprisNowPlaying::getPid(dispatch_queue_t queue, void* context,
                             MRMediaRemoteApplicationPIDCallback done) {
    auto* request = new Request{this, queue, context};
    request->pid = done;
    dispatch_async_f(queue_, request, [](void* context) {
        auto* request = static_cast<Request*>(context);
        MprisNowPlaying* self = request->provider;
        if (auto player = self->currentPlayer(false)) {
            const uint32_t pid = self->bus_.processIdOf(player->busName);
            // A pid that does not fit in int32 is reported as 0, the same as no application.
            request->pidValue =
                pid > static_cast<uint32_t>(INT32_MAX) ? 0 : static_cast<int32_t>(pid);
        }
        dispatch_async_f(request->queue, request, answer);
    });
}

void MprisNowPlaying::getPlaying(dispatch_queue_t queue, void* context,
                                 MRMediaRemoteIsPlayingCallback done) {
    auto* request = new Request{this, queue, context};
    request->playing = done;
    dispatch_async_f(queue_, request, [](void* context) {
        auto* request = static_cast<Request*>(context);
        auto player = request->provider->currentPlayer(false);
        // False when there is no player or it is not Playing.
        request->playingValue = player && player->playbackStatus == "Playing";
        dispatch_async_f(request->queue, request, answer);
    });
}

void MprisNowPlaying::sendCommand(int32_t command) {
    // No queue or context: the request is freed on the provider's queue and nothing answers.
    auto* request = new Request{this, nullptr, nullptr};
    request->command = command;
    dispatch_async_f(queue_, request, [](void* context) {
        auto* request = static_cast<Request*>(context);
        request->provider->carryOut(request->command);
        delete request;
    });
}

void MprisNowPlaying::carryOut(int32_t command) {
    // A stopped player still takes commands: "play" starts it again.
    std::optional<MprisPlayerState> player = currentPlayer(true);
    if (!player) {
        return;
    }
    const std::string& name = player->busName;
    switch (command) {
    case MRMediaRemoteCommandPlay:
        bus_.callPlayer(name, "Play");
        break;
    case MRMediaRemoteCommandPause:
        bus_.callPlayer(name, "Pause");
        break;
    case MRMediaRemoteCommandTogglePlayPause:
        bus_.callPlayer(name, "PlayPause");
        break;
    case MRMediaRemoteCommandNextTrack:
        bus_.callPlayer(name, "Next");
        break;
    case MRMediaRemoteCommandPreviousTrack:
        bus_.callPlayer(name, "Previous");
        break;
    case MRMediaRemoteCommandAdvanceShuffleMode: {
        // An unknown shuffle state counts as off, so the command turns shuffle on.
        const dbus_bool_t shuffle = player->shuffle.value_or(false) ? FALSE : TRUE;
        bus_.setPlayerProperty(name, "Shuffle", DBUS_TYPE_BOOLEAN, &shuffle);
        break;
    }
    case MRMediaRemoteCommandAdvanceRepeatMode: {
        // Off, then the whole list, then the one track, then off again.
        const char* next = player->loopStatus == "None"       ? "Playlist"
                           : player->loopStatus == "Playlist" ? "Track"
                                                              : "None";
        bus_.setPlayerProperty(name, "LoopStatus", DBUS_TYPE_STRING, &next);
        break;
    }
    default:
        // Like and dislike have no MPRIS counterpart.
        break;
    }
}

void MprisNowPlaying::setElapsed(double seconds) {
    // NaN and infinities are dropped before anything is queued.
    if (!std::isfinite(seconds)) {
        return;
    }
    auto* request = new Request{this, nullptr, nullptr};
    request->seconds = seconds;
    dispatch_async_f(queue_, request, [](void* context) {
        auto* request = static_cast<Request*>(context);
        request->provider->seekTo(request->seconds);
        delete request;
    });
}

void MprisNowPlaying::seekTo(double seconds) {
    std::optional<MprisPlayerState> player = currentPlayer(false);
    if (!player) {
        return;
    }
    // Seconds are clamped to 0 through 9.2e12, so the value times 1e6 stays under INT64_MAX;
    // 12.3456789 s rounds to 12345679 µs.
    const double clamped = seconds < 0 ? 0 : (seconds > 9.2e12 ? 9.2e12 : seconds);
    const auto targetUs = static_cast<int64_t>(std::llround(clamped * 1e6));
    // SetPosition is used only with a real track id, not the NoTrack path MPRIS uses for no track.
    if (!player->trackId.empty() &&
        player->trackId != "/org/mpris/MediaPlayer2/TrackList/NoTrack") {
        const std::pair<std::string, int64_t> position{player->trackId, targetUs};
        bus_.callPlayer(player->busName, "SetPosition", appendPosition, &position);
    } else if (player->positionUs) {
        // Without a track id only a relative seek is possible.
        const int64_t offset = targetUs - *player->positionUs;
        bus_.callPlayer(player->busName, "Seek", appendOffset, &offset);
    }
}

void MprisNowPlaying::registerForNotifications(dispatch_queue_t queue) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A later call replaces the queue, but the listener thread is started only once.
    notificationQueue_ = queue;
    if (!listening_) {
        listening_ = true;
        // Detached; it can refer to `this` because the shared provider is never destroyed.
        std::thread([this] { listen(); }).detach();
    }
}

void MprisNowPlaying::post(CFStringRef name) {
    dispatch_queue_t queue;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue = notificationQueue_;
    }
    // Before any registration the queue is null and notifications are dropped. The names passed
    // are CFSTR constants, so they outlive the async post.
    if (queue != nullptr) {
        dispatch_async_f(queue, const_cast<void*>(static_cast<const void*>(name)),
                         postNotification);
    }
}

void MprisNowPlaying::noteActive(const std::string& owner) {
    std::lock_guard<std::mutex> lock(mutex_);
    lastActiveOwner_ = owner;
}

void MprisNowPlaying::listen() {
    // A connection of its own: this thread blocks on it, while reads use the other.
    MprisBus signals;
    // If the connection fails the thread ends, and listening_ stays true, so no later registration
    // starts another.
    if (!signals.connect()) {
        return;
    }
    DBusConnection* connection = signals.connection();
    // Player property changes on the MPRIS path (arg0 selects the player interface), Seeked, and
    // ownership changes of any name in the MPRIS namespace.
    const char* rules[] = {
        "type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
        "path='/org/mpris/MediaPlayer2',arg0='org.mpris.MediaPlayer2.Player'",
        "type='signal',interface='org.mpris.MediaPlayer2.Player',member='Seeked',"
        "path='/org/mpris/MediaPlayer2'",
        "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
        "member='NameOwnerChanged',arg0namespace='org.mpris.MediaPlayer2'",
    };
    for (const char* rule : rules) {
        // A null error pointer means that match failures are not reported.
        dbus_bus_add_match(connection, rule, nullptr);
    }
    dbus_connection_flush(connection);
    // Blocks until there is traffic; it returns false once the connection is lost, which ends the
    // thread.
    while (dbus_connection_read_write(connection, -1)) {
        while (DBusMessage* message = dbus_connection_pop_message(connection)) {
            if (dbus_message_is_signal(message, "org.freedesktop.DBus.Properties",
                                       "PropertiesChanged")) {
                MprisPlayerState changed;
                DBusMessageIter arguments;
                if (dbus_message_iter_init(message, &arguments) &&
                    dbus_message_iter_next(&arguments)) {
                    readPlayerProperties(&arguments, changed);
                }
                // Only a PlaybackStatus change posts is-playing; any PropertiesChanged counts as
                // an info change.
                if (!changed.playbackStatus.empty()) {
                    if (changed.playbackStatus == "Playing") {
                        const char* sender = dbus_message_get_sender(message);
                        // The sender is a unique name, the same form as the owner that readPlayer
                        // records.
                        noteActive(sender != nullptr ? sender : "");
                    }
                    post(CFSTR(MR_IS_PLAYING_DID_CHANGE));
                }
                post(CFSTR(MR_INFO_DID_CHANGE));
            } else if (dbus_message_is_signal(message, "org.mpris.MediaPlayer2.Player", "Seeked")) {
                post(CFSTR(MR_INFO_DID_CHANGE));
            } else if (dbus_message_is_signal(message, "org.freedesktop.DBus",
                                              "NameOwnerChanged")) {
                // A player appearing, leaving or changing owner counts as an application change.
                post(CFSTR(MR_APPLICATION_DID_CHANGE));
            }
            dbus_message_unref(message);
        }
    }
}

} // namespace quillmere
