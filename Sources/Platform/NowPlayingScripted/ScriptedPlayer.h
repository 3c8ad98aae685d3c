#pragma once

// The state behind the scriptable now-playing provider that tests load in place of the real one.
// A test describes what plays through lines of a small control language (from a file read when
// the provider loads, and from a FIFO read on a thread of its own); the provider appends every
// call it receives, with the monotonic time in nanoseconds, to a log the test reads back.
//
// Control lines (words separated by one space; HEX is the value's bytes in hexadecimal):
//   string KEY [HEX]     number KEY VALUE     integer KEY VALUE     date KEY SECONDS_SINCE_2001
//   data KEY [HEX]       data-file KEY PATH   remove KEY
//   clear                nothing plays (no dictionary)
//   empty                an empty dictionary
//   pid N                playing 0|1
//   delay info|pid|playing MS          answers of that call arrive MS milliseconds late
//   notify info|playing|application [COUNT [INTERVAL_MS]]
//   null-name info|playing|application (read at load: that notification symbol holds null)
//   mark TEXT            logged as "mark TEXT", so a test knows every earlier line was applied
#include "Platform/MediaRemote/MediaRemote.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace quillmere {

class ScriptedPlayer {
public:
    enum class Notification { info, playing, application };

    // The one instance, set up from $QUILLMERE_SCRIPTED_NOWPLAYING when the library loads.
    static ScriptedPlayer& shared();

    void loadFromEnvironment();
    void apply(const std::string& line);
    bool lacksName(Notification which) const;

    // Framework calls.
    void getInfo(dispatch_queue_t queue, void* context, MRMediaRemoteNowPlayingInfoCallback done);
    void getPid(dispatch_queue_t queue, void* context, MRMediaRemoteApplicationPIDCallback done);
    void getPlaying(dispatch_queue_t queue, void* context, MRMediaRemoteIsPlayingCallback done);
    void sendCommand(int32_t command);
    void setElapsed(double seconds);
    void registerForNotifications(dispatch_queue_t queue);

private:
    struct Value {
        enum class Type { string, number, integer, date, data } type;
        std::string bytes;
        double real = 0;
        long long whole = 0;
    };

    void log(const std::string& event);
    void notify(Notification which, int count, int intervalMs);
    void readControl(const std::string& path);
    CFDictionaryRef makeDictionary();
    unsigned delayOf(const std::string& call);

    mutable std::mutex mutex_;
    std::string directory_;
    bool hasDictionary_ = false;
    std::map<std::string, Value> entries_;
    int32_t pid_ = 0;
    bool playing_ = false;
    std::map<std::string, unsigned> delays_;
    dispatch_queue_t notificationQueue_ = nullptr;
    std::vector<Notification> nullNames_;
};

} // namespace quillmere
