/*
 * Registers one default-output listener on the hardware and passes the default output's name to
 * onChange each time it fires. stop() or destruction removes it, and a nonzero listener_ marks a
 * live registration.
 */
#include "NotchCore/System/AudioRouteWatcher.h"

#include "NotchCore/Support/Log.h"

namespace quillmere {

AudioRouteWatcher::AudioRouteWatcher(std::shared_ptr<AudioHardware> hardware)
    : hardware_(std::move(hardware)) {}

AudioRouteWatcher::~AudioRouteWatcher() {
    stop();
}

void AudioRouteWatcher::start() {
    if (listener_ != 0 || !hardware_) {
        return;
    }
    // The listener captures this as a raw pointer, so it first checks a weak copy of alive_. Once
    // the watcher is destroyed the token has expired and the callback returns without touching it.
    std::weak_ptr<int> alive = alive_;
    const auto registration = hardware_->addDefaultOutputListener([this, alive] {
        if (alive.expired() || !onChange) {
            return;
        }
        const auto handler = onChange;
        handler(currentOutputName(*hardware_));
    });
    if (!registration.ok()) {
        qCCritical(Log::system(), "Звуковой сервер не принял слушателя вывода: %d",
                   registration.status);
        return;
    }
    listener_ = registration.id;
}

void AudioRouteWatcher::stop() {
    if (listener_ == 0) {
        return;
    }
    hardware_->removeListener(listener_);
    listener_ = 0;
}

std::optional<QString> AudioRouteWatcher::currentOutputName(const AudioHardware& hardware) {
    const auto device = hardware.defaultOutput();
    if (!device || *device == 0) {
        return std::nullopt;
    }
    return hardware.name(*device);
}

} // namespace quillmere
