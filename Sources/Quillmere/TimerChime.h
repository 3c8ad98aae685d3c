#pragma once

#include "NotchCore/Notifications/NotificationSound.h"
#include "NotchCore/Support/Scheduler.h"
#include "NotchCore/Tools/TimerInfo.h"

#include <functional>

namespace quillmere {

class NotificationSoundPlayer;
class TimerService;

// Rings when a tools timer ends. A work or rest stage rings once; a plain timer rings up to
// three times, 1.4 s apart, and falls silent as soon as the timer leaves its finished state.
// Main thread only.
class TimerChime {
public:
    // `sound` answers the user's chosen timer sound.
    TimerChime(TimerService& timers, Scheduler& scheduler, NotificationSoundPlayer& player,
               std::function<NotificationSound()> sound);
    ~TimerChime();
    TimerChime(const TimerChime&) = delete;
    TimerChime& operator=(const TimerChime&) = delete;

    static constexpr double repeatInterval = 1.4;
    static constexpr int repeats = 2;
    // Without a preference store.
    static constexpr NotificationSound fallbackSound = NotificationSound::glass;

    // A timer of `stage` has ended. Replaces a chime still ringing.
    void ring(TimerInfo::Stage stage);
    void stop();

    bool isRepeating() const { return chime_.isActive(); }

private:
    void repeat(NotificationSound sound);

    TimerService& timers_;
    Scheduler& scheduler_;
    NotificationSoundPlayer& player_;
    std::function<NotificationSound()> sound_;
    ScheduledTask chime_;
    int chimesLeft_ = 0;
};

} // namespace quillmere
