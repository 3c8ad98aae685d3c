#pragma once

#include "NotchCore/Voice/VoiceError.h"

#include <functional>
#include <optional>
#include <vector>

namespace quillmere {

// The microphone as the dictation controller sees it: 16 kHz mono float samples in chunks, a
// throttled input level, and a length cap. Every callback arrives on the main thread.
class VoiceCapture {
public:
    virtual ~VoiceCapture() = default;

    // The input level, 0...1, at most every 0.05 s.
    std::function<void(float)> onLevel;
    // Every chunk of samples, in order.
    std::function<void(const std::vector<float>&)> onChunk;
    // The length cap was reached; once per recording.
    std::function<void()> onLimit;

    virtual bool isRecording() const = 0;
    // Starts a recording with no samples stored; nothing while one runs. The error when it cannot.
    virtual std::optional<VoiceError> start() = 0;
    // Ends the recording and hands over every stored sample; empty when none runs.
    virtual std::vector<float> stop() = 0;
};

} // namespace quillmere
