/*
 * Groups repeating work that allows lateness into one Turn per interval, in a map held by a
 * shared_ptr. The first `every` for an interval starts that Turn's timer beneath; the timer's
 * callback holds the Turn only weakly, so a Turn erased from the map stops running. Each piece of
 * work gets an id and a State whose onCancel reaches the map through a weak pointer, removes that
 * member and, with the last one gone, cancels the timer and erases the Turn. `after` and
 * zero-tolerance work go straight to the scheduler beneath.
 */
#include "NotchCore/Support/SharedPollScheduler.h"

#include "NotchCore/Support/QtScheduler.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace quillmere {

struct SharedPollScheduler::Turn {
    struct Member {
        std::uint64_t id;
        std::shared_ptr<ScheduledTask::State> state;
        std::shared_ptr<std::function<void()>> work;
    };
    ScheduledTask timer;
    std::vector<Member> members;

    void run() {
        // Work may end its own turn, or another's, or join: each of those that were there and
        // are still wanted runs once.
        const std::vector<Member> now = members;
        for (const Member& member : now) {
            if (!member.state->cancelled) {
                (*member.work)();
            }
        }
    }
};

SharedPollScheduler::SharedPollScheduler(Scheduler& beneath)
    : beneath_(beneath), turns_(std::make_shared<std::map<double, std::shared_ptr<Turn>>>()) {}

// The map's only owner is this object, so once it is gone every onCancel finds its weak pointer
// expired and returns.
SharedPollScheduler::~SharedPollScheduler() {
    for (auto& [interval, turn] : *turns_) {
        turn->timer.cancel();
    }
    turns_->clear();
}

ScheduledTask SharedPollScheduler::after(double seconds, std::function<void()> work) {
    return beneath_.after(seconds, std::move(work));
}

ScheduledTask SharedPollScheduler::every(double interval, double tolerance,
                                         std::function<void()> work) {
    if (tolerance <= 0) {
        return beneath_.every(interval, tolerance, std::move(work));
    }
    // `operator[]` inserts an empty slot for a new interval, filled just below; intervals are
    // exact double keys, so 5.0 and 5.0000001 get separate timers.
    std::shared_ptr<Turn>& slot = (*turns_)[interval];
    if (!slot) {
        auto turn = std::make_shared<Turn>();
        std::weak_ptr<Turn> weak = turn;
        turn->timer = beneath_.every(interval, tolerance, [weak] {
            if (const std::shared_ptr<Turn> alive = weak.lock()) {
                alive->run();
            }
        });
        slot = std::move(turn);
    }
    Turn& turn = *slot;
    // Ids start at 1 and only grow, so erasing by id removes this member alone.
    const std::uint64_t id = next_++;
    auto state = std::make_shared<ScheduledTask::State>();
    std::weak_ptr<std::map<double, std::shared_ptr<Turn>>> turns = turns_;
    state->onCancel = [turns, interval, id] {
        const auto all = turns.lock();
        if (!all) {
            return;
        }
        const auto found = all->find(interval);
        if (found == all->end()) {
            return;
        }
        // A copy of the pointer keeps the Turn alive while its map entry is erased below.
        const std::shared_ptr<Turn> turn = found->second;
        std::erase_if(turn->members, [id](const Turn::Member& member) { return member.id == id; });
        if (turn->members.empty()) {
            turn->timer.cancel();
            all->erase(found);
        }
    };
    turn.members.push_back({id, state, std::make_shared<std::function<void()>>(std::move(work))});
    return ScheduledTask(state);
}

SharedPollScheduler& SharedPollScheduler::shared() {
    // Made once on first call and never deleted, so its destructor does not run at exit.
    static SharedPollScheduler* scheduler = new SharedPollScheduler(QtScheduler::shared());
    return *scheduler;
}

} // namespace quillmere
