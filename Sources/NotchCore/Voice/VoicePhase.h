#pragma once

#include "NotchCore/Voice/VoiceError.h"

#include <QString>

#include <optional>

namespace quillmere {

// Where a dictation stands: idle, listening (with the input level), recognizing, inserting, or
// failed (with the reason).
class VoicePhase {
public:
    enum class Kind { idle, listening, recognizing, inserting, failed };

    VoicePhase() = default;
    static VoicePhase idle() { return VoicePhase(Kind::idle, 0, VoiceError::noMicrophone); }
    static VoicePhase listening(float level) {
        return VoicePhase(Kind::listening, level, VoiceError::noMicrophone);
    }
    static VoicePhase recognizing() {
        return VoicePhase(Kind::recognizing, 0, VoiceError::noMicrophone);
    }
    static VoicePhase inserting() {
        return VoicePhase(Kind::inserting, 0, VoiceError::noMicrophone);
    }
    static VoicePhase failed(VoiceError error) { return VoicePhase(Kind::failed, 0, error); }

    // Input levels are kept within 0...1; a level that is not finite counts as silence.
    static float clampedLevel(float level);

    Kind kind() const { return kind_; }

    // "Слушаю", "Разбираю", "Вставляю", the error's message, or empty while idle.
    QString title() const;
    QString symbol() const;
    // The input level while listening, clamped; 0 in every other phase.
    float level() const { return kind_ == Kind::listening ? clampedLevel(level_) : 0.0f; }
    bool isCapturing() const { return kind_ == Kind::listening; }
    bool isActive() const { return kind_ != Kind::idle; }
    std::optional<VoiceError> error() const {
        return kind_ == Kind::failed ? std::optional<VoiceError>(error_) : std::nullopt;
    }
    bool isFailed() const { return kind_ == Kind::failed; }

    // Listening phases compare their levels as floats; failed ones their errors.
    friend bool operator==(const VoicePhase&, const VoicePhase&) = default;

private:
    VoicePhase(Kind kind, float level, VoiceError error)
        : kind_(kind), level_(level), error_(error) {}

    Kind kind_ = Kind::idle;
    float level_ = 0;                             // only meaningful while listening
    VoiceError error_ = VoiceError::noMicrophone; // only meaningful when failed
};

} // namespace quillmere
