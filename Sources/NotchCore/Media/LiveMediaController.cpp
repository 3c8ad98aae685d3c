/*
 * Chooses between the bridge source and the fallback source and writes their values into the
 * model. `start` wires both sources' callbacks and the model's command handler, starts only the
 * bridge, and arms a watchdog that starts the fallback if the bridge has not answered or is
 * unavailable by then. After that, each bridge update rechecks availability and switches to or
 * back from the fallback. Only the active source's values reach the model. Commands update the
 * model at once and then go to the active source.
 */
#include "NotchCore/Media/LiveMediaController.h"

#include "NotchCore/Media/AppleScriptMediaSource.h"
#include "NotchCore/Media/MprisPlayerScripting.h"
#include "NotchCore/Media/NowPlayingBridge.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/State/NotchActivity.h"
#include "NotchCore/Support/Clock.h"
#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/QtScheduler.h"
#include "NotchCore/Support/SystemClock.h"

namespace quillmere {

// Both sources share the Qt scheduler and the system clock with the controller.
LiveMediaController::LiveMediaController(AppModel& model, bool allowsFallback)
    : LiveMediaController(
          model, allowsFallback, std::make_unique<NowPlayingBridge>(),
          std::make_unique<AppleScriptMediaSource>(std::make_shared<MprisPlayerScripting>(),
                                                   QtScheduler::shared(), SystemClock::shared()),
          QtScheduler::shared(), SystemClock::shared()) {}

LiveMediaController::LiveMediaController(AppModel& model, bool allowsFallback,
                                         std::unique_ptr<NowPlayingSource> adapter,
                                         std::unique_ptr<NowPlayingSource> fallback,
                                         Scheduler& scheduler, const Clock& clock)
    : model_(model), adapter_(std::move(adapter)), fallback_(std::move(fallback)),
      scheduler_(scheduler), clock_(clock), allowsFallback_(allowsFallback) {}

LiveMediaController::~LiveMediaController() {
    watchdog_.cancel();
    // The sources may outlive no callback into this controller.
    adapter_->onUpdate = nullptr;
    fallback_->onUpdate = nullptr;
}

// True only when fallback is allowed, not yet in use, and the bridge has not both answered and
// stayed available. Answered but unavailable gives true, and so does available but silent.
bool LiveMediaController::needsFallback(bool answered, bool alive, bool allowed, bool using_) {
    return allowed && !using_ && !(answered && alive);
}

void LiveMediaController::start() {
    // Every callback holds a weak handle to alive_, so work that fires after the controller is
    // gone finds it expired and does nothing.
    std::weak_ptr<int> alive = alive_;
    adapter_->onUpdate = [this, alive](const std::optional<NowPlayingInfo>& value) {
        if (alive.lock()) {
            apply(value, false);
        }
    };
    fallback_->onUpdate = [this, alive](const std::optional<NowPlayingInfo>& value) {
        if (alive.lock()) {
            apply(value, true);
        }
    };
    model_.mediaCommandHandler = [this, alive](const MediaCommand& command) {
        if (alive.lock()) {
            send(command);
        }
    };
    // The fallback is not started here; only the watchdog or a later bridge update starts it.
    adapter_->start();
    watchdog_ = scheduler_.after(watchdogDelay, [this, alive] {
        if (alive.lock()) {
            checkPrimarySource();
        }
    });
}

void LiveMediaController::stop() {
    watchdog_.cancel();
    adapter_->stop();
    fallback_->stop();
}

// Runs once, watchdogDelay after start. If the bridge later answers while available, `apply`
// switches back.
void LiveMediaController::checkPrimarySource() {
    if (needsFallback(sawResponse_, adapter_->isAvailable(), allowsFallback_, usingFallback_)) {
        qCCritical(Log::media()) << "Мост плеера молчит — переходим на опрос MPRIS";
        usingFallback_ = true;
        fallback_->start();
    }
}

NowPlayingInfo LiveMediaController::emptyRecord() const {
    NowPlayingInfo empty;
    empty.capturedAt = clock_.now();
    return empty;
}

void LiveMediaController::apply(const std::optional<NowPlayingInfo>& value, bool fromFallback) {
    if (!fromFallback) {
        sawResponse_ = true;
        // Every bridge update rechecks availability, even while the fallback runs. An available
        // bridge stops the fallback; an unavailable one starts it when fallback is allowed.
        const bool alive = adapter_->isAvailable();
        if (usingFallback_ && alive) {
            usingFallback_ = false;
            fallback_->stop();
            qCInfo(Log::media()) << "Мост плеера снова отвечает";
        } else if (allowsFallback_ && !usingFallback_ && !alive) {
            qCCritical(Log::media()) << "Мост плеера больше не отвечает — переходим на опрос MPRIS";
            usingFallback_ = true;
            fallback_->start();
        }
        // While the fallback is active, the bridge's value is dropped, including the one that just
        // caused the switch.
        if (usingFallback_) {
            return;
        }
    } else if (!usingFallback_) {
        return;
    }

    // Nothing playing becomes an empty record stamped with the clock's current time. The track is
    // logged only when the title or artist changes.
    NowPlayingInfo record = value ? *value : emptyRecord();
    const NowPlayingInfo& current = model_.nowPlaying();
    if (record.title != current.title || record.artist != current.artist) {
        const QString dash = QStringLiteral("—");
        qCInfo(Log::media()).noquote()
            << QStringLiteral("Трек: %1 — %2")
                   .arg(value ? value->title : dash, value ? value->artist : dash);
    }
    if (!value) {
        model_.setNowPlaying(record);
        model_.endActivity(NotchActivity::Kind::media);
        return;
    }
    // What no source reports stays as the user set it: liked while the track is the same one,
    // shuffle always.
    record.isLiked =
        current.isLiked && record.title == current.title && record.artist == current.artist;
    record.isShuffle = current.isShuffle;
    model_.setNowPlaying(record);
    // The media activity is shown only while the track plays; a paused track ends it.
    if (record.isPlaying) {
        model_.present(NotchActivity::media(record));
    } else {
        model_.endActivity(NotchActivity::Kind::media);
    }
}

// Applies the expected effect to the model at once, before the source confirms it. A seek also
// restamps capturedAt so that progress is counted from now.
void LiveMediaController::send(const MediaCommand& command) {
    const Date now = clock_.now();
    switch (command.kind) {
    case MediaCommand::Kind::seek:
        model_.modifyNowPlaying([&](NowPlayingInfo& info) {
            info.elapsed = command.position;
            info.capturedAt = now;
        });
        break;
    case MediaCommand::Kind::playPause:
        model_.modifyNowPlaying([](NowPlayingInfo& info) { info.isPlaying = !info.isPlaying; });
        break;
    case MediaCommand::Kind::toggleShuffle:
        model_.modifyNowPlaying([](NowPlayingInfo& info) { info.isShuffle = !info.isShuffle; });
        break;
    case MediaCommand::Kind::toggleLike:
        model_.modifyNowPlaying([](NowPlayingInfo& info) { info.isLiked = !info.isLiked; });
        break;
    // Next and previous leave the model unchanged until the source's next update.
    case MediaCommand::Kind::next:
    case MediaCommand::Kind::previous:
        break;
    }
    (usingFallback_ ? fallback_ : adapter_)->send(command);
}

} // namespace quillmere
