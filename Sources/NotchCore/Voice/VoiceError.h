#pragma once

#include <QString>

#include <array>

namespace quillmere {

// Why a dictation failed. The one failure type of dictation: capture, engine and insertion all
// report through it.
enum class VoiceError {
    noMicrophone,
    captureFailed,
    noEngine,
    modelMissing,
    modelDamaged,
    offline,
    tooQuiet,
    notRecognized,
    insertionBlocked,
    insertionFailed,
    clipboardTruncated,
    noteFailed,
};

inline constexpr std::array<VoiceError, 12> allVoiceErrors = {
    VoiceError::noMicrophone,    VoiceError::captureFailed,      VoiceError::noEngine,
    VoiceError::modelMissing,    VoiceError::modelDamaged,       VoiceError::offline,
    VoiceError::tooQuiet,        VoiceError::notRecognized,      VoiceError::insertionBlocked,
    VoiceError::insertionFailed, VoiceError::clipboardTruncated, VoiceError::noteFailed,
};

// The localized text shown to the user.
QString message(VoiceError error);
// The error came from one attempt; speaking again may succeed.
bool isRetryable(VoiceError error);
// The fix is in the system's privacy settings (the microphone permission).
bool needsPrivacySettings(VoiceError error);

} // namespace quillmere
