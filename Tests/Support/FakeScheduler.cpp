/*
 * Keeps each scheduled task as an entry with a due time on the manual clock, a sequence number and
 * a state shared with the returned handle, and runs tasks only inside `advance`. `after` and
 * `every` both go through `add`. `advance` repeatedly drops cancelled and finished entries, picks
 * the earliest remaining one, moves the clock to its due time and runs it; a repeating entry is
 * then pushed one interval later.
 */
#include "FakeScheduler.h"

#include <algorithm>
#include <cmath>

namespace quillmere::test {

ScheduledTask FakeScheduler::after(double seconds, std::function<void()> work) {
    // A negative delay, NaN or infinity counts as due now: `after(-2, …)` and `after(inf, …)` both
    // run at the next `runDue`.
    return add(std::isfinite(seconds) ? std::max(0.0, seconds) : 0.0, 0, std::move(work));
}

ScheduledTask FakeScheduler::every(double interval, double tolerance, std::function<void()> work) {
    lastTolerance_ = tolerance;
    // An interval of zero or less would fall due again at the same instant forever inside
    // `advance`. The 1 ms floor makes `every(0, …)` run at 0.001, 0.002 and so on.
    const double step = std::max(interval, 0.001);
    return add(step, step, std::move(work));
}

ScheduledTask FakeScheduler::add(double delay, double interval, std::function<void()> work) {
    auto state = std::make_shared<ScheduledTask::State>();
    entries_.push_back({clock_.monotonic() + delay, nextOrder_++, interval, state,
                        std::make_shared<std::function<void()>>(std::move(work))});
    return ScheduledTask(state);
}

void FakeScheduler::advance(double seconds) {
    // The target is fixed before any work runs, so tasks scheduled by that work also run in this
    // call if they fall due by the target.
    const double target = clock_.monotonic() + std::max(0.0, seconds);
    for (;;) {
        entries_.erase(
            std::remove_if(entries_.begin(), entries_.end(),
                           [](const Entry& e) { return e.state->cancelled || e.state->finished; }),
            entries_.end());
        auto next =
            std::min_element(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
                return a.due != b.due ? a.due < b.due : a.order < b.order;
            });
        // The 1e-9 slack still runs a task due at the target that floating-point sums put a hair
        // past it, such as ten steps of 0.1.
        if (next == entries_.end() || next->due > target + 1e-9) {
            break;
        }
        // The clock never moves back, so an overdue task runs at the current time.
        if (next->due > clock_.monotonic()) {
            clock_.advance(next->due - clock_.monotonic());
        }
        // The work is taken by shared pointer and the entry is updated before running it. The work
        // may schedule tasks and grow `entries_`, which would leave `next` dangling.
        auto work = next->work;
        if (next->interval > 0) {
            // The next due time counts from the previous one, not from now: a 1 s task over
            // `advance(3.5)` runs at 1, 2 and 3. The fresh order number puts it after tasks
            // already due at that time.
            next->due += next->interval;
            next->order = nextOrder_++;
        } else {
            next->state->finished = true;
        }
        (*work)();
    }
    // The clock ends exactly at the target, even when nothing ran.
    if (target > clock_.monotonic()) {
        clock_.advance(target - clock_.monotonic());
    }
}

int FakeScheduler::pendingCount() const {
    return static_cast<int>(std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) {
        return !e.state->cancelled && !e.state->finished;
    }));
}

double FakeScheduler::nextDueIn() const {
    double best = -1;
    for (const Entry& e : entries_) {
        if (e.state->cancelled || e.state->finished) {
            continue;
        }
        const double in = e.due - clock_.monotonic();
        if (best < 0 || in < best) {
            best = in;
        }
    }
    return best;
}

} // namespace quillmere::test
