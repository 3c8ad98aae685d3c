#pragma once

#include "NotchCore/Support/InotifyCalls.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

#include <sys/inotify.h>

namespace quillmere {

// The program's one inotify instance, shared by every watcher: a user has few instances (128 on
// Debian, shared with all the user's programs), and one instance holds thousands of watches.
// The system gives one watch per file and instance, and a second add for the same file replaces
// the first one's events unless it adds to them: the hub adds every subscriber's events to the
// file's watch, counts the subscribers and removes the watch with the last of them. Each
// subscriber sees only the events it asked for, and always the watch's end (IN_IGNORED, which
// ends it for every subscriber of that file) and a lost queue (IN_Q_OVERFLOW). The instance is
// made at the first add, and tried again at the next add while the system refuses it. Main
// thread only.
class InotifyHub {
public:
    // `event` sees each event of the subscription in order; `settled`, when set, follows once
    // every batch that brought it any, after all of the batch's events have been handed out.
    struct Handlers {
        std::function<void(const inotify_event&)> event;
        std::function<void()> settled = {};
    };

    struct State;

    // One subscriber's hold on a watch: letting it go ends the subscription (and the watch, with
    // its last subscriber). It may outlive the hub, and may be let go from its own handlers.
    class Watch {
    public:
        ~Watch();
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;

        // False once the system ended the watch: its file went, or its file system.
        bool isActive() const;

    private:
        friend class InotifyHub;
        Watch(std::weak_ptr<State> state, std::uint64_t id) : state_(std::move(state)), id_(id) {}

        std::weak_ptr<State> state_;
        std::uint64_t id_;
    };

    struct Added {
        std::unique_ptr<Watch> watch; // none: refused
        int error = 0;                // why, as errno
    };

    // Through `calls`; none: the system's.
    explicit InotifyHub(std::unique_ptr<InotifyCalls> calls = {});
    ~InotifyHub();
    InotifyHub(const InotifyHub&) = delete;
    InotifyHub& operator=(const InotifyHub&) = delete;

    // Watches `path` for the events of `mask` (with its flags: IN_ONLYDIR, IN_DONT_FOLLOW...)
    // for one more subscriber.
    Added add(const QString& path, std::uint32_t mask, Handlers handlers);

    bool hasInstance() const;
    // The files watched now, each counted once whatever its subscribers.
    int watchCount() const;

    // Whether `error` from `add` means the system refused inotify itself (no instance or no
    // watch left, no memory, none in this kernel) rather than the path not being there to watch
    // or not being readable: a refusal is worth telling, the other is the reader's own news.
    static bool isRefusal(int error);
    // The cause of a refusal in the log's words: which of the user's limits ran out, else the
    // system's own text.
    static QString refusalText(int error);

private:
    std::shared_ptr<State> state_;
};

} // namespace quillmere
