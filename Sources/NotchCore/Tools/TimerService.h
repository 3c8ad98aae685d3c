#pragma once

#include "NotchCore/Support/Clock.h"
#include "NotchCore/Support/Scheduler.h"
#include "NotchCore/Tools/TimerInfo.h"

#include <QObject>

#include <functional>
#include <optional>

namespace quillmere {

// The one countdown of the application: a plain timer of any length, or an endless cycle of
// work and rest stages. A running timer keeps the moment it ends on the monotonic clock; what is
// left is always computed from that moment, so late or skipped ticks change only how often the
// state is published, and setting the wall clock neither ends a run early nor stretches it. The
// end is caught by a one-shot alarm and, should that not fire, by the next tick.
class TimerService final : public QObject {
    Q_OBJECT
public:
    explicit TimerService(Clock& clock, Scheduler& scheduler, QObject* parent = nullptr);
    // On the system clock and the main thread's scheduler.
    explicit TimerService(QObject* parent = nullptr);
    ~TimerService() override;

    // The published state; none when no timer exists.
    const std::optional<TimerInfo>& info() const { return info_; }
    // Work stages finished since the cycle last started.
    int completedRounds() const { return completedRounds_; }
    void setCompletedRounds(int value);
    double workDuration() const { return workDuration_; }
    void setWorkDuration(double seconds);
    double restDuration() const { return restDuration_; }
    void setRestDuration(double seconds);

    // A timer exists: running, paused or finished.
    bool isActive() const { return info_.has_value(); }
    bool isRunning() const { return info_ && info_->isRunning; }

    // Called on every publication, whether or not the value changed, and with none on stop.
    std::function<void(const std::optional<TimerInfo>&)> onChange;
    // Called once per ended run with the stage that ended, after `onChange` got the finished
    // value.
    std::function<void(TimerInfo::Stage)> onFinish;

    // A plain timer; a length that is not a positive number is ignored.
    void start(double seconds);
    // The work and rest cycle, from a work stage, counting rounds from 0.
    void startPomodoro();
    void pause();
    void resume();
    // Pauses a running timer, resumes a paused one and starts a finished one again.
    void toggle();
    // The run again from its full length, or the next stage at once when one is due.
    void restart();
    // Adds time (or removes it, when negative); a change that leaves no time ends the run.
    void add(double seconds);
    // Publishes the time left and ends a run that has run out; cheap when no timer exists.
    void tick();
    // Ends everything. The rounds count stays.
    void stop();

    static constexpr double defaultWorkDuration = 1500;
    static constexpr double defaultRestDuration = 300;
    // Pause between a finished stage and the next one.
    static constexpr double stageGap = 1.0;
    // Runs this long or longer get no alarm; the tick ends them.
    static constexpr double alarmLimit = 86400;

signals:
    void infoChanged();
    void completedRoundsChanged();
    void workDurationChanged();
    void restDurationChanged();

private:
    void begin(double length);
    void publish();
    void finish();
    void scheduleAlarm(double delay);
    void scheduleWake(double delay);
    double remaining() const;
    // Monotonic seconds: every moment the service keeps is on this scale.
    double now() const { return clock_.monotonic(); }
    void setInfo(const std::optional<TimerInfo>& value);

    Clock& clock_;
    Scheduler& scheduler_;

    std::optional<TimerInfo> info_;
    int completedRounds_ = 0;
    double workDuration_ = defaultWorkDuration;
    double restDuration_ = defaultRestDuration;

    std::optional<double> endsAt_;          // monotonic; set while counting down
    std::optional<double> pausedRemaining_; // set while paused
    double total_ = 0;
    // The stage of the current run; in a cycle, once a run has ended, the stage that comes next.
    TimerInfo::Stage stage_ = TimerInfo::Stage::plain;
    bool isPomodoro_ = false;
    ScheduledTask alarm_;               // the end alarm or the wake for the next stage
    std::optional<double> nextStageAt_; // monotonic
    // Moves on with every new run and every stop, so a finish can tell whether its callbacks
    // started something else.
    unsigned runGeneration_ = 0;
};

} // namespace quillmere
