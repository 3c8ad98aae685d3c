/*
 * Plays the user's timer sound when a timer ends. For a plain timer it also schedules repeats,
 * which end when the count runs out or when the timer service no longer reports a finished timer.
 */
#include "Quillmere/TimerChime.h"

#include "NotchCore/Notifications/NotificationSoundPlayer.h"
#include "NotchCore/Tools/TimerService.h"

namespace quillmere {

TimerChime::TimerChime(TimerService& timers, Scheduler& scheduler, NotificationSoundPlayer& player,
                       std::function<NotificationSound()> sound)
    : timers_(timers), scheduler_(scheduler), player_(player), sound_(std::move(sound)) {}

TimerChime::~TimerChime() {
    chime_.cancel();
}

void TimerChime::ring(TimerInfo::Stage stage) {
    chime_.cancel();
    // With no sound callback the glass sound is used. A choice of none plays nothing and starts no
    // repeats, and the earlier chime has already been cancelled.
    const NotificationSound sound = sound_ ? sound_() : fallbackSound;
    if (sound == NotificationSound::none) {
        return;
    }
    player_.play(sound);
    if (stage != TimerInfo::Stage::plain) {
        return;
    }
    // With repeats at 2, a plain timer sounds three times: now, at 1.4 s and at 2.8 s. The firing
    // at 4.2 s finds the count at 0 and cancels the task.
    chimesLeft_ = repeats;
    chime_ = scheduler_.every(repeatInterval, 0, [this, sound] { repeat(sound); });
}

void TimerChime::stop() {
    chime_.cancel();
}

void TimerChime::repeat(NotificationSound sound) {
    const auto& info = timers_.info();
    if (chimesLeft_ >= 1 && info && info->isFinished) {
        --chimesLeft_;
        player_.play(sound);
        return;
    }
    chime_.cancel();
}

} // namespace quillmere
