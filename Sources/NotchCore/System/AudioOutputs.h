#pragma once

#include "NotchCore/System/AudioHardware.h"
#include "NotchCore/System/AudioOutput.h"

#include <QList>

#include <optional>

namespace quillmere {

// Lists the output devices and reads or sets the default output. Holds no state.
class AudioOutputs {
public:
    // Devices with at least one output channel and a name, in the server's order.
    static QList<AudioOutput> all(const AudioHardware& hardware);
    static std::optional<AudioHardware::DeviceID> current(const AudioHardware& hardware);
    // Whether the server took the new default; a refusal is logged.
    static bool select(AudioHardware& hardware, AudioHardware::DeviceID id);
};

} // namespace quillmere
