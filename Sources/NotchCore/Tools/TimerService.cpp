/*
 * Runs the single countdown. `begin` sets an end moment on the monotonic clock and arms an alarm,
 * and `publish` turns the current fields into a TimerInfo for `info_` and `onChange`. `finish`
 * publishes the finished state and calls the callbacks; in a pomodoro cycle it then flips the
 * stage and arms a wake one stageGap later, whose tick begins the next stage. Pause and resume
 * move the time left between `endsAt_` and `pausedRemaining_`, so at most one of the two is set.
 * `alarm_` holds either the end alarm or the stage wake, because each scheduling cancels the one
 * before.
 */
#include "NotchCore/Tools/TimerService.h"

#include "NotchCore/Support/QtScheduler.h"
#include "NotchCore/Support/SystemClock.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace quillmere {

using Stage = TimerInfo::Stage;

TimerService::TimerService(Clock& clock, Scheduler& scheduler, QObject* parent)
    : QObject(parent), clock_(clock), scheduler_(scheduler) {}

TimerService::TimerService(QObject* parent)
    : TimerService(SystemClock::shared(), QtScheduler::shared(), parent) {}

TimerService::~TimerService() {
    // The scheduled callbacks also hold a QPointer, so one that still fires after destruction does
    // nothing.
    alarm_.cancel();
}

void TimerService::setCompletedRounds(int value) {
    if (completedRounds_ != value) {
        completedRounds_ = value;
        emit completedRoundsChanged();
    }
}

void TimerService::setWorkDuration(double seconds) {
    if (workDuration_ != seconds) {
        workDuration_ = seconds;
        emit workDurationChanged();
    }
}

void TimerService::setRestDuration(double seconds) {
    if (restDuration_ != seconds) {
        restDuration_ = seconds;
        emit restDurationChanged();
    }
}

void TimerService::start(double seconds) {
    // NaN fails the first test and infinity fails the second, so neither starts a run.
    if (!(seconds > 0) || !std::isfinite(seconds)) {
        return;
    }
    isPomodoro_ = false;
    stage_ = Stage::plain;
    begin(seconds);
}

void TimerService::startPomodoro() {
    isPomodoro_ = true;
    stage_ = Stage::work;
    // A new cycle counts its rounds from 0, unlike stop, which keeps the count.
    setCompletedRounds(0);
    begin(workDuration_);
}

void TimerService::pause() {
    // Only a running timer pauses. The time left is frozen, floored at 0, and the alarm is dropped
    // so it cannot finish a paused run.
    if (!endsAt_ || pausedRemaining_) {
        return;
    }
    pausedRemaining_ = std::max(*endsAt_ - now(), 0.0);
    endsAt_.reset();
    alarm_.cancel();
    publish();
}

void TimerService::resume() {
    if (!pausedRemaining_) {
        return;
    }
    const double left = *pausedRemaining_;
    // The end moment is recomputed from now, so the paused span is not counted: 90 s left, paused
    // for ten minutes, still ends 90 s after resume.
    endsAt_ = now() + left;
    pausedRemaining_.reset();
    scheduleAlarm(left);
    publish();
}

void TimerService::toggle() {
    if (!info_) {
        return;
    }
    if (info_->isFinished) {
        restart();
    } else if (endsAt_) {
        pause();
    } else if (pausedRemaining_) {
        resume();
    }
}

void TimerService::restart() {
    // While waiting for the next stage, `stage_` already names that stage, so it begins now at its
    // full length. Otherwise the run repeats with its last total, which `add` may have changed.
    if (nextStageAt_) {
        begin(stage_ == Stage::work ? workDuration_ : restDuration_);
    } else if (total_ > 0) {
        begin(total_);
    }
}

void TimerService::add(double seconds) {
    if (!info_ || !std::isfinite(seconds)) {
        return;
    }
    // A finished run is not extended; a positive amount starts a fresh run of that length.
    if (info_->isFinished) {
        if (seconds > 0) {
            begin(seconds);
        }
        return;
    }
    if (pausedRemaining_) {
        const double left = std::max(*pausedRemaining_ + seconds, 0.0);
        if (left <= 0) {
            finish();
            return;
        }
        pausedRemaining_ = left;
        // The total grows with the added time but never falls below what is left, so progress
        // stays within 0…1. Total 300, 60 left, add −30: 30 left, total 270.
        total_ = std::max(total_ + seconds, left);
        publish();
        return;
    }
    if (endsAt_) {
        const double end = *endsAt_ + seconds;
        const double left = end - now();
        if (left <= 0) {
            finish();
            return;
        }
        endsAt_ = end;
        total_ = std::max(total_ + seconds, left);
        // The alarm is re-armed for the new end; the old alarm would otherwise finish the run at
        // the former moment.
        scheduleAlarm(left);
        publish();
    }
}

void TimerService::tick() {
    // The stage wake is checked first, because during the gap `endsAt_` is unset and the checks
    // below would return early.
    if (nextStageAt_ && now() >= *nextStageAt_) {
        nextStageAt_.reset();
        begin(stage_ == Stage::work ? workDuration_ : restDuration_);
        return;
    }
    if (!info_ || !endsAt_) {
        return;
    }
    // This catches a run whose alarm did not fire, including runs of alarmLimit or longer, which
    // never get one.
    if (remaining() <= 0) {
        finish();
    } else {
        publish();
    }
}

void TimerService::stop() {
    // Bumping the generation tells a finish that is in progress that its callbacks stopped the
    // timer, so it schedules no next stage.
    ++runGeneration_;
    endsAt_.reset();
    pausedRemaining_.reset();
    nextStageAt_.reset();
    total_ = 0;
    stage_ = Stage::plain;
    isPomodoro_ = false;
    alarm_.cancel();
    setInfo(std::nullopt);
    if (onChange) {
        onChange(std::nullopt);
    }
}

void TimerService::begin(double length) {
    ++runGeneration_;
    nextStageAt_.reset();
    total_ = length;
    pausedRemaining_.reset();
    endsAt_ = now() + length;
    scheduleAlarm(length);
    publish();
}

void TimerService::publish() {
    TimerInfo next;
    next.remaining = remaining();
    next.total = total_;
    next.stage = stage_;
    next.isRunning = !pausedRemaining_ && endsAt_.has_value();
    next.isFinished = false;
    setInfo(next);
    if (onChange) {
        onChange(info_);
    }
}

void TimerService::finish() {
    alarm_.cancel();
    endsAt_.reset();
    pausedRemaining_.reset();
    const Stage ended = stage_;
    // Captured before the callbacks run, so the check below can tell whether they began or stopped
    // a run.
    const unsigned generation = runGeneration_;

    TimerInfo done;
    done.remaining = 0;
    done.total = total_;
    done.stage = ended;
    done.isRunning = false;
    done.isFinished = true;
    setInfo(done);
    if (onChange) {
        onChange(info_);
    }
    if (onFinish) {
        onFinish(ended);
    }
    // The callbacks may have started or stopped the timer; then the cycle is theirs.
    if (generation != runGeneration_ || !isPomodoro_) {
        return;
    }
    if (ended == Stage::work) {
        setCompletedRounds(completedRounds_ + 1);
    }
    stage_ = ended == Stage::work ? Stage::rest : Stage::work;
    // `stage_` now names the coming stage for tick or restart to begin. Rounds count only ended
    // work stages: work, rest, work gives 2.
    nextStageAt_ = now() + stageGap;
    scheduleWake(stageGap);
}

void TimerService::scheduleAlarm(double delay) {
    alarm_.cancel();
    alarm_ = {};
    // A zero delay or a run of alarmLimit seconds or more gets no alarm; tick finishes such runs.
    if (delay > 0 && delay < alarmLimit) {
        alarm_ = scheduler_.after(delay, [self = QPointer<TimerService>(this)] {
            if (self) {
                self->finish();
            }
        });
    }
}

void TimerService::scheduleWake(double delay) {
    alarm_.cancel();
    alarm_ = {};
    if (delay > 0) {
        alarm_ = scheduler_.after(delay, [self = QPointer<TimerService>(this)] {
            if (self) {
                self->tick();
            }
        });
    }
}

// Paused time wins. A running timer's time left is derived from `endsAt_` on each call, floored at
// 0.
double TimerService::remaining() const {
    if (pausedRemaining_) {
        return *pausedRemaining_;
    }
    if (endsAt_) {
        return std::max(*endsAt_ - now(), 0.0);
    }
    return 0;
}

void TimerService::setInfo(const std::optional<TimerInfo>& value) {
    // The signal fires only on a real change, while `onChange` hears every publish.
    const bool changed = info_ != value;
    info_ = value;
    if (changed) {
        emit infoChanged();
    }
}

} // namespace quillmere
