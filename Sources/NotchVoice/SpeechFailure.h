#pragma once

#include "NotchCore/Voice/VoiceError.h"

#include <QString>

namespace quillmere {

// What went wrong below the engine, before it is worded for the user: a dictation error as it
// stands, a cancellation, an error code of the runtime, a file-system failure, or a recogniser
// that lost its model.
struct SpeechFailure {
    enum class Kind { voice, cancelled, runtime, noSuchFile, corruptFile, uninitialised, other };

    Kind kind = Kind::other;
    VoiceError voice = VoiceError::noEngine; // for `voice`
    int code = 0;                            // the runtime's error code, for `runtime`
    QString detail;                          // for the log, never shown

    static SpeechFailure of(VoiceError error) { return {Kind::voice, error, 0, {}}; }
    static SpeechFailure cancelled() { return {Kind::cancelled, VoiceError::noEngine, 0, {}}; }
    static SpeechFailure runtime(int code, QString detail) {
        return {Kind::runtime, VoiceError::noEngine, code, std::move(detail)};
    }
    static SpeechFailure file(Kind kind, QString detail) {
        return {kind, VoiceError::noEngine, 0, std::move(detail)};
    }
};

} // namespace quillmere
