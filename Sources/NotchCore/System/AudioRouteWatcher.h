#pragma once

#include "NotchCore/System/AudioHardware.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quillmere {

// Tells its owner when the default output changes, with the new device's name. Main thread only.
class AudioRouteWatcher {
public:
    explicit AudioRouteWatcher(std::shared_ptr<AudioHardware> hardware);
    ~AudioRouteWatcher();
    AudioRouteWatcher(const AudioRouteWatcher&) = delete;
    AudioRouteWatcher& operator=(const AudioRouteWatcher&) = delete;

    std::function<void(const std::optional<QString>&)> onChange;

    // Idempotent; a refused registration is logged and a later start tries again.
    void start();
    void stop();
    bool isListening() const { return listener_ != 0; }

    // The default output's name; none without a default output or a readable name.
    static std::optional<QString> currentOutputName(const AudioHardware& hardware);

private:
    std::shared_ptr<AudioHardware> hardware_;
    AudioHardware::ListenerID listener_ = 0;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0); // held weakly by the listener
};

} // namespace quillmere
