/*
 * Lets many subscribers share one inotify instance. add() creates the instance and its
 * QSocketNotifier on first use, then adds a watch with IN_MASK_ADD, so subscriptions on the same
 * file share one watch descriptor. It returns a Watch that drops its subscription when destroyed.
 * When the descriptor becomes readable, read() drains the events and hands each one to the
 * handlers on its watch (to every active subscription on a queue overflow). It then calls settled
 * once for each subscription that got an event. A Watch holds the state only weakly, so one that
 * outlives the hub does nothing.
 */
#include "NotchCore/Support/InotifyHub.h"

#include "NotchCore/Support/FileProblem.h"
#include "NotchCore/Support/InotifyEvents.h"
#include "NotchCore/Support/LinuxInotifyCalls.h"

#include <QFile>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <map>
#include <utility>
#include <vector>

#include <unistd.h>

namespace quillmere {

// Kept in a shared_ptr so each Watch can hold it weakly and find it gone.
struct InotifyHub::State {
    struct Subscription {
        int watch = -1;
        std::uint32_t mask = 0;
        Handlers handlers;
        // Cleared once IN_IGNORED ends the watch. The system may then reuse its descriptor number
        // for another watch, so remove() must leave subscribers alone for it.
        bool active = true;
    };

    std::unique_ptr<InotifyCalls> calls;
    int instance = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    // Held by their subscriptions too while a handler runs, so a handler may let its own go.
    std::map<std::uint64_t, std::shared_ptr<Subscription>> subscriptions;
    // Several ids can share one descriptor, because adding a path already watched returns the
    // existing watch.
    std::map<int, std::vector<std::uint64_t>> subscribers; // watch descriptor -> subscriptions
    // Ids start at 1 and only grow, so a Watch's id never points at a later subscription.
    std::uint64_t next = 1;

    ~State() {
        // The notifier goes before the descriptor it listens on is closed.
        notifier.reset();
        if (instance >= 0) {
            ::close(instance);
        }
    }

    void remove(std::uint64_t id) {
        const auto found = subscriptions.find(id);
        if (found == subscriptions.end()) {
            return;
        }
        const std::shared_ptr<Subscription> gone = found->second;
        subscriptions.erase(found);
        if (!gone->active) {
            return; // the system ended the watch: its descriptor is no longer ours
        }
        auto held = subscribers.find(gone->watch);
        if (held == subscribers.end()) {
            return;
        }
        // The watch itself is removed only with its last subscription. Until then its mask stays
        // the union of all requests, and read() filters events by each subscription's own mask.
        std::erase(held->second, id);
        if (held->second.empty()) {
            subscribers.erase(held);
            calls->removeWatch(instance, gone->watch);
        }
    }

    void read() {
        // Ids in the order they first got an event, each once, so settled runs once per
        // subscription after the whole drain.
        std::vector<std::uint64_t> touched;
        InotifyEvents::drain(instance, [&](const inotify_event& event) {
            std::vector<std::pair<std::uint64_t, std::shared_ptr<Subscription>>> to;
            // Events were lost on overflow, so every active subscription is told, whatever its
            // mask.
            if (event.mask & IN_Q_OVERFLOW) {
                for (const auto& [id, subscription] : subscriptions) {
                    if (subscription->active) {
                        to.emplace_back(id, subscription);
                    }
                }
            } else {
                const auto held = subscribers.find(event.wd);
                if (held == subscribers.end()) {
                    return; // a watch let go before its events were read
                }
                for (const std::uint64_t id : held->second) {
                    to.emplace_back(id, subscriptions.at(id));
                }
                if (event.mask & IN_IGNORED) {
                    // Ended for all of them: nothing is to be removed any more.
                    for (const auto& [id, subscription] : to) {
                        subscription->active = false;
                    }
                    subscribers.erase(held);
                }
            }
            // These events reach each subscriber whatever it asked for. A subscription with mask
            // IN_MODIFY skips an IN_CLOSE_WRITE meant for another, but still gets IN_IGNORED.
            constexpr std::uint32_t always = IN_IGNORED | IN_Q_OVERFLOW | IN_UNMOUNT;
            for (const auto& [id, subscription] : to) {
                // A handler before may have let this one go.
                if (!subscriptions.contains(id) || !subscription->handlers.event) {
                    continue;
                }
                if (!(event.mask & always) && !(event.mask & subscription->mask & IN_ALL_EVENTS)) {
                    continue; // another subscriber's events
                }
                if (std::find(touched.begin(), touched.end(), id) == touched.end()) {
                    touched.push_back(id);
                }
                // `to` holds the subscription, should its handler let its own watch go.
                subscription->handlers.event(event);
            }
        });
        // A subscription let go by a handler during the drain gets no settled call.
        for (const std::uint64_t id : touched) {
            const auto found = subscriptions.find(id);
            if (found == subscriptions.end() || !found->second->handlers.settled) {
                continue;
            }
            // The copy keeps the subscription alive should settled let its own watch go.
            const std::shared_ptr<Subscription> subscription = found->second;
            subscription->handlers.settled();
        }
    }
};

InotifyHub::InotifyHub(std::unique_ptr<InotifyCalls> calls) : state_(std::make_shared<State>()) {
    state_->calls = calls ? std::move(calls) : std::make_unique<LinuxInotifyCalls>();
}

InotifyHub::~InotifyHub() = default;

InotifyHub::Watch::~Watch() {
    if (const auto state = state_.lock()) {
        state->remove(id_);
    }
}

bool InotifyHub::Watch::isActive() const {
    const auto state = state_.lock();
    if (!state) {
        return false;
    }
    const auto found = state->subscriptions.find(id_);
    return found != state->subscriptions.end() && found->second->active;
}

InotifyHub::Added InotifyHub::add(const QString& path, std::uint32_t mask, Handlers handlers) {
    State& state = *state_;
    if (state.instance < 0) {
        // Cleared so that a failure which leaves errno unset is reported as EMFILE instead.
        errno = 0;
        const int instance = state.calls->init();
        if (instance < 0) {
            return {nullptr, errno != 0 ? errno : EMFILE};
        }
        state.instance = instance;
        state.notifier = std::make_unique<QSocketNotifier>(instance, QSocketNotifier::Read);
        // The notifier is the connection's context, so the connection ends with it. The captured
        // state owns the notifier and so outlives every call.
        QObject::connect(state.notifier.get(), &QSocketNotifier::activated, state.notifier.get(),
                         [&state] { state.read(); });
    }
    // Added to what the file's other subscribers asked for, never in place of it.
    errno = 0;
    const int watch =
        state.calls->addWatch(state.instance, QFile::encodeName(path), mask | IN_MASK_ADD);
    if (watch < 0) {
        return {nullptr, errno != 0 ? errno : ENOSPC};
    }
    const std::uint64_t id = state.next++;
    auto subscription = std::make_shared<State::Subscription>();
    subscription->watch = watch;
    subscription->mask = mask;
    subscription->handlers = std::move(handlers);
    state.subscriptions.emplace(id, std::move(subscription));
    state.subscribers[watch].push_back(id);
    return {std::unique_ptr<Watch>(new Watch(state_, id)), 0};
}

bool InotifyHub::hasInstance() const {
    return state_->instance >= 0;
}

int InotifyHub::watchCount() const {
    return int(state_->subscribers.size());
}

// Errors about the path itself (missing, not a directory, no access, loops, too long) are not
// refusals. Any other nonzero error, such as EMFILE or ENOSPC, counts as the system refusing; 0
// never does.
bool InotifyHub::isRefusal(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case EACCES:
    case ELOOP:
    case ENAMETOOLONG:
        return false;
    default:
        return error != 0;
    }
}

// The two limit errors get texts naming the sysctl that bounds them; every other error gets the
// general system text.
QString InotifyHub::refusalText(int error) {
    switch (error) {
    case EMFILE:
        return QStringLiteral("у пользователя кончились экземпляры inotify, "
                              "fs.inotify.max_user_instances");
    case ENOSPC:
        return QStringLiteral("у пользователя кончились слежения inotify, "
                              "fs.inotify.max_user_watches");
    default:
        return FileProblem::systemText(error);
    }
}

} // namespace quillmere
