/*
 * Implements the now-playing framework's entry points over state that a test scripts through text
 * lines. When the library loads, a constructor reads the directory named by
 * QUILLMERE_SCRIPTED_NOWPLAYING, applies its initial file, starts a detached thread that applies
 * lines from the control FIFO, and then fills the exported notification-name symbols. Each
 * framework call is appended to the directory's calls file. The getters copy the current state
 * under the mutex into a heap Answer, which is delivered on the caller's queue, after a delay when
 * one is set for that call.
 */
#include "Platform/NowPlayingScripted/ScriptedPlayer.h"

#include <fcntl.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

extern "C" {
// The exported notification names: set when the library loads, null when a test asks so.
__attribute__((visibility("default")))
CFStringRef kMRMediaRemoteNowPlayingInfoDidChangeNotification = nullptr;
__attribute__((visibility("default")))
CFStringRef kMRMediaRemoteNowPlayingApplicationIsPlayingDidChangeNotification = nullptr;
__attribute__((visibility("default")))
CFStringRef kMRMediaRemoteNowPlayingApplicationDidChangeNotification = nullptr;
}

namespace quillmere {

namespace {

// Nanoseconds on the monotonic clock, used to timestamp log lines; for example 2 s and 5 ns give
// 2000000005.
unsigned long long monotonicNow() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<unsigned long long>(now.tv_sec) * 1000000000ull +
           static_cast<unsigned long long>(now.tv_nsec);
}

// Splits on each single space and keeps empty words, so "a  b" gives "a", "", "b". The result
// always holds at least one element, even for an empty line, which is why apply can read w[0]
// without a check.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> result;
    size_t start = 0;
    while (start <= line.size()) {
        const size_t space = line.find(' ', start);
        if (space == std::string::npos) {
            result.push_back(line.substr(start));
            break;
        }
        result.push_back(line.substr(start, space - start));
        start = space + 1;
    }
    return result;
}

// Turns each pair of hex digits into one byte, so "0aff" gives 0x0a and 0xff; an odd trailing
// digit is dropped.
std::string fromHex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(strtol(hex.substr(i, 2).c_str(), nullptr, 16)));
    }
    return bytes;
}

double parseReal(const std::string& text) {
    // Parsing in the C locale reads "1.5" as one and a half whatever locale the host process has
    // set; the locale object is made once and kept.
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    return strtod_l(text.c_str(), nullptr, cLocale);
}

// Returns the same constant strings the constructor exports, so a posted name matches the symbol a
// client observes.
CFStringRef notificationName(ScriptedPlayer::Notification which) {
    switch (which) {
    case ScriptedPlayer::Notification::info:
        return CFSTR(MR_INFO_DID_CHANGE);
    case ScriptedPlayer::Notification::playing:
        return CFSTR(MR_IS_PLAYING_DID_CHANGE);
    case ScriptedPlayer::Notification::application:
        return CFSTR(MR_APPLICATION_DID_CHANGE);
    }
    return nullptr;
}

bool parseNotification(const std::string& word, ScriptedPlayer::Notification* which) {
    if (word == "info") {
        *which = ScriptedPlayer::Notification::info;
    } else if (word == "playing") {
        *which = ScriptedPlayer::Notification::playing;
    } else if (word == "application") {
        *which = ScriptedPlayer::Notification::application;
    } else {
        return false;
    }
    return true;
}

// One pending reply: exactly one callback is non-null, and it selects which value field deliver
// passes on.
struct Answer {
    void* context;
    MRMediaRemoteNowPlayingInfoCallback info;
    MRMediaRemoteApplicationPIDCallback pid;
    MRMediaRemoteIsPlayingCallback playing;
    CFDictionaryRef dictionary;
    int32_t pidValue;
    bool playingValue;
};

// Runs on the caller's queue, releases the dictionary built for an info answer, and frees the
// Answer the getter allocated.
void deliver(void* context) {
    auto* answer = static_cast<Answer*>(context);
    if (answer->info != nullptr) {
        answer->info(answer->context, answer->dictionary);
        CFRelease(answer->dictionary);
    } else if (answer->pid != nullptr) {
        answer->pid(answer->context, answer->pidValue);
    } else {
        answer->playing(answer->context, answer->playingValue ? 1 : 0);
    }
    delete answer;
}

// The context is the constant notification name itself, so nothing is freed here.
void post(void* context) {
    CFNotificationCenterPostNotification(CFNotificationCenterGetLocalCenter(),
                                         static_cast<CFStringRef>(context), nullptr, nullptr, true);
}

// A delay of zero queues the answer at once; 250 ms is scheduled as 250000000 ns from now.
void answerOn(dispatch_queue_t queue, unsigned delayMs, Answer* answer) {
    if (delayMs == 0) {
        dispatch_async_f(queue, answer, deliver);
    } else {
        dispatch_after_f(dispatch_time(DISPATCH_TIME_NOW, delayMs * NSEC_PER_MSEC), queue, answer,
                         deliver);
    }
}

} // namespace

ScriptedPlayer& ScriptedPlayer::shared() {
    // Never destroyed: threads of the host process may call in while it exits.
    static ScriptedPlayer* player = new ScriptedPlayer();
    return *player;
}

// An unset or empty variable leaves directory_ empty, which also turns log off. The initial file
// is applied before this returns, so its state is in place before any framework call. The detached
// reader captures this, which holds because the shared instance is never destroyed.
void ScriptedPlayer::loadFromEnvironment() {
    const char* directory = getenv("QUILLMERE_SCRIPTED_NOWPLAYING");
    if (directory == nullptr || *directory == '\0') {
        return;
    }
    directory_ = directory;
    std::ifstream initial(directory_ + "/initial");
    std::string line;
    while (std::getline(initial, line)) {
        apply(line);
    }
    const std::string control = directory_ + "/control";
    if (access(control.c_str(), F_OK) == 0) {
        std::thread([this, control] { readControl(control); }).detach();
    }
}

// Bytes wait in pending until a newline completes a line, so a line split across reads is applied
// whole. Because apply runs on this thread, a notify line with an interval holds up the lines
// behind it until all its posts are queued.
void ScriptedPlayer::readControl(const std::string& path) {
    // Read and write: the FIFO then never reports an end when a writer closes it.
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    std::string pending;
    char chunk[4096];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got <= 0) {
            break;
        }
        pending.append(chunk, static_cast<size_t>(got));
        size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            apply(line);
        }
    }
    close(fd);
}

// Opens, appends and closes the calls file for every event, so each line is in the file when this
// returns; a line reads like "123456789 get-info".
void ScriptedPlayer::log(const std::string& event) {
    if (directory_.empty()) {
        return;
    }
    const std::string line = std::to_string(monotonicNow()) + ' ' + event + '\n';
    const int fd =
        open((directory_ + "/calls").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ssize_t ignored = write(fd, line.data(), line.size());
        (void)ignored;
        close(fd);
    }
}

// Locks because the control thread can append to nullNames_ while the constructor asks.
bool ScriptedPlayer::lacksName(Notification which) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::find(nullNames_.begin(), nullNames_.end(), which) != nullNames_.end();
}

// notify and mark are handled before the lock, because notify takes the mutex itself and may
// sleep. The value verbs fall through to the end, where they store the value under KEY and make a
// dictionary exist. Other known verbs change their field and return; an unknown verb, or a word
// that parseNotification rejects, changes nothing.
void ScriptedPlayer::apply(const std::string& line) {
    const std::vector<std::string> w = words(line);
    const std::string& verb = w[0];
    const auto arg = [&w](size_t i) { return i < w.size() ? w[i] : std::string(); };
    Notification which;
    if (verb == "notify" && parseNotification(arg(1), &which)) {
        // "notify info" and "notify info 0" both post once; "notify info 3 250" posts three times,
        // 250 ms apart. A missing interval reads as 0, meaning no pause.
        const int count = w.size() > 2 ? std::max(1, atoi(arg(2).c_str())) : 1;
        notify(which, count, atoi(arg(3).c_str()));
        return;
    }
    if (verb == "mark") {
        log("mark " + arg(1));
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    Value value;
    if (verb == "string" || verb == "data") {
        value.type = verb == "string" ? Value::Type::string : Value::Type::data;
        value.bytes = fromHex(arg(2));
    } else if (verb == "data-file") {
        // Reads the whole file as bytes, so binary content can be given by path instead of as hex.
        std::ifstream file(arg(2), std::ios::binary);
        std::stringstream contents;
        contents << file.rdbuf();
        value.type = Value::Type::data;
        value.bytes = contents.str();
    } else if (verb == "number") {
        value.type = Value::Type::number;
        value.real = parseReal(arg(2));
    } else if (verb == "integer") {
        value.type = Value::Type::integer;
        value.whole = atoll(arg(2).c_str());
    } else if (verb == "date") {
        value.type = Value::Type::date;
        value.real = parseReal(arg(2));
    } else if (verb == "remove") {
        entries_.erase(arg(1));
        return;
    } else if (verb == "clear") {
        hasDictionary_ = false;
        entries_.clear();
        return;
    } else if (verb == "empty") {
        hasDictionary_ = true;
        entries_.clear();
        return;
    } else if (verb == "pid") {
        pid_ = atoi(arg(1).c_str());
        return;
    } else if (verb == "playing") {
        playing_ = arg(1) == "1";
        return;
    } else if (verb == "delay") {
        // Only the keys "info", "pid" and "playing" are ever looked up by the getters.
        delays_[arg(1)] = static_cast<unsigned>(atoi(arg(2).c_str()));
        return;
    } else if (verb == "null-name" && parseNotification(arg(1), &which)) {
        nullNames_.push_back(which);
        return;
    } else {
        return;
    }
    hasDictionary_ = true;
    entries_[arg(1)] = value;
}

// Called with the mutex held; a call without a delay line answers at once.
unsigned ScriptedPlayer::delayOf(const std::string& call) {
    const auto found = delays_.find(call);
    return found == delays_.end() ? 0 : found->second;
}

// Called under the mutex. After clear, or before any value line, it returns null, and the info
// callback receives that null; after empty it returns a dictionary with no entries. Dates are
// seconds since 2001, and the caller owns the result.
CFDictionaryRef ScriptedPlayer::makeDictionary() {
    if (!hasDictionary_) {
        return nullptr;
    }
    CFMutableDictionaryRef dictionary = CFDictionaryCreateMutable(
        nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    for (const auto& [name, value] : entries_) {
        CFStringRef key = CFStringCreateWithCString(nullptr, name.c_str(), kCFStringEncodingUTF8);
        CFTypeRef made = nullptr;
        const auto* bytes = reinterpret_cast<const UInt8*>(value.bytes.data());
        const auto length = static_cast<CFIndex>(value.bytes.size());
        switch (value.type) {
        case Value::Type::string:
            made = CFStringCreateWithBytes(nullptr, bytes, length, kCFStringEncodingUTF8, false);
            break;
        case Value::Type::data:
            made = CFDataCreate(nullptr, bytes, length);
            break;
        case Value::Type::number:
            made = CFNumberCreate(nullptr, kCFNumberDoubleType, &value.real);
            break;
        case Value::Type::integer:
            made = CFNumberCreate(nullptr, kCFNumberSInt64Type, &value.whole);
            break;
        case Value::Type::date:
            made = CFDateCreate(nullptr, value.real);
            break;
        }
        // An entry whose key or value could not be made, such as string bytes that are not valid
        // UTF-8, is left out.
        if (key != nullptr && made != nullptr) {
            CFDictionarySetValue(dictionary, key, made);
        }
        CFRelease(key);
        CFRelease(made);
    }
    return dictionary;
}

// Logs before locking. The dictionary is built now, so a line applied during a delay does not
// change this answer.
void ScriptedPlayer::getInfo(dispatch_queue_t queue, void* context,
                             MRMediaRemoteNowPlayingInfoCallback done) {
    log("get-info");
    std::lock_guard<std::mutex> lock(mutex_);
    auto* answer = new Answer{context, done, nullptr, nullptr, makeDictionary(), 0, false};
    answerOn(queue, delayOf("info"), answer);
}

void ScriptedPlayer::getPid(dispatch_queue_t queue, void* context,
                            MRMediaRemoteApplicationPIDCallback done) {
    log("get-pid");
    std::lock_guard<std::mutex> lock(mutex_);
    auto* answer = new Answer{context, nullptr, done, nullptr, nullptr, pid_, false};
    answerOn(queue, delayOf("pid"), answer);
}

void ScriptedPlayer::getPlaying(dispatch_queue_t queue, void* context,
                                MRMediaRemoteIsPlayingCallback done) {
    log("get-playing");
    std::lock_guard<std::mutex> lock(mutex_);
    auto* answer = new Answer{context, nullptr, nullptr, done, nullptr, 0, playing_};
    answerOn(queue, delayOf("playing"), answer);
}

void ScriptedPlayer::sendCommand(int32_t command) {
    log("send " + std::to_string(command));
}

// Uses the C locale so the decimal point is a dot; 12.5 logs "elapsed 12.500000". The thread's
// previous locale is restored.
void ScriptedPlayer::setElapsed(double seconds) {
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    const locale_t previous = uselocale(cLocale);
    char text[64];
    snprintf(text, sizeof text, "%.6f", seconds);
    uselocale(previous);
    log(std::string("elapsed ") + text);
}

// Only records the queue. Until then, notify lines log notify-unregistered and post nothing.
void ScriptedPlayer::registerForNotifications(dispatch_queue_t queue) {
    log("register");
    std::lock_guard<std::mutex> lock(mutex_);
    notificationQueue_ = queue;
}

// The lock is released before any sleep, so getters on other threads are not blocked between
// posts. With a count of 3 and 100 ms, posts go out at about 0, 100 and 200 ms.
void ScriptedPlayer::notify(Notification which, int count, int intervalMs) {
    dispatch_queue_t queue;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue = notificationQueue_;
    }
    if (queue == nullptr) {
        log("notify-unregistered");
        return;
    }
    for (int i = 0; i < count; ++i) {
        if (i > 0 && intervalMs > 0) {
            usleep(static_cast<useconds_t>(intervalMs) * 1000);
        }
        log("notify");
        dispatch_async_f(
            queue, const_cast<void*>(static_cast<const void*>(notificationName(which))), post);
    }
}

} // namespace quillmere

using quillmere::ScriptedPlayer;

namespace {

// Runs at load, after the initial file is applied, so that file's null-name lines can leave a
// symbol null. null-name lines that reach the FIFO afterwards do not change the symbols.
__attribute__((constructor)) void loadScriptedPlayer() {
    ScriptedPlayer& player = ScriptedPlayer::shared();
    player.loadFromEnvironment();
    using N = ScriptedPlayer::Notification;
    kMRMediaRemoteNowPlayingInfoDidChangeNotification =
        player.lacksName(N::info) ? nullptr : CFSTR(MR_INFO_DID_CHANGE);
    kMRMediaRemoteNowPlayingApplicationIsPlayingDidChangeNotification =
        player.lacksName(N::playing) ? nullptr : CFSTR(MR_IS_PLAYING_DID_CHANGE);
    kMRMediaRemoteNowPlayingApplicationDidChangeNotification =
        player.lacksName(N::application) ? nullptr : CFSTR(MR_APPLICATION_DID_CHANGE);
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) void
MRMediaRemoteGetNowPlayingInfo(dispatch_queue_t queue, void* context,
                               MRMediaRemoteNowPlayingInfoCallback done) {
    ScriptedPlayer::shared().getInfo(queue, context, done);
}

__attribute__((visibility("default"))) void
MRMediaRemoteGetNowPlayingApplicationPID(dispatch_queue_t queue, void* context,
                                         MRMediaRemoteApplicationPIDCallback done) {
    ScriptedPlayer::shared().getPid(queue, context, done);
}

__attribute__((visibility("default"))) void
MRMediaRemoteGetNowPlayingApplicationIsPlaying(dispatch_queue_t queue, void* context,
                                               MRMediaRemoteIsPlayingCallback done) {
    ScriptedPlayer::shared().getPlaying(queue, context, done);
}

// The options dictionary is ignored, and the command is always reported as accepted.
__attribute__((visibility("default"))) Boolean MRMediaRemoteSendCommand(int32_t command,
                                                                        CFDictionaryRef) {
    ScriptedPlayer::shared().sendCommand(command);
    return true;
}

__attribute__((visibility("default"))) void MRMediaRemoteSetElapsedTime(double seconds) {
    ScriptedPlayer::shared().setElapsed(seconds);
}

__attribute__((visibility("default"))) void
MRMediaRemoteRegisterForNowPlayingNotifications(dispatch_queue_t queue) {
    ScriptedPlayer::shared().registerForNotifications(queue);
}
}
