/*
 * Stateless helpers that turn the hardware mirror into the control page's output list and change
 * the default output. current() treats device ID 0 as no default, and all() marks each listed
 * entry against that answer.
 */
#include "NotchCore/System/AudioOutputs.h"

#include "NotchCore/Support/Log.h"

namespace quillmere {

QList<AudioOutput> AudioOutputs::all(const AudioHardware& hardware) {
    const auto current = AudioOutputs::current(hardware);
    QList<AudioOutput> outputs;
    for (const AudioHardware::Device& device : hardware.devices()) {
        // Input-only and nameless devices are skipped, so the list can be shorter than devices().
        if (device.outputChannels <= 0 || device.name.isEmpty()) {
            continue;
        }
        outputs.append(AudioOutput{device.id, device.name, current && *current == device.id,
                                   device.transport});
    }
    return outputs;
}

std::optional<AudioHardware::DeviceID> AudioOutputs::current(const AudioHardware& hardware) {
    const auto device = hardware.defaultOutput();
    if (!device || *device == 0) {
        return std::nullopt;
    }
    return device;
}

bool AudioOutputs::select(AudioHardware& hardware, AudioHardware::DeviceID id) {
    const int status = hardware.setDefaultOutput(id);
    if (status != 0) {
        qCCritical(Log::system(), "Вывод звука не переключился: %d", status);
        return false;
    }
    return true;
}

} // namespace quillmere
