#pragma once

#include "NotchCore/Voice/VoiceEvent.h"
#include "NotchCore/Voice/VoicePhase.h"

#include <QString>

#include <optional>

namespace quillmere {

// The record of one dictation: its phase and, while it is delivered, the recognised text.
struct VoiceSession {
    VoicePhase phase = VoicePhase::idle();
    std::optional<QString> text;

    VoiceSession() = default;
    explicit VoiceSession(VoicePhase phase, std::optional<QString> text = std::nullopt)
        : phase(phase), text(std::move(text)) {}

    // The phase that follows `phase` when `event` happens.
    static VoicePhase next(const VoicePhase& phase, const VoiceEvent& event);

    // Moves to the next phase and updates the text; true when the phase changed (a change of the
    // text alone does not count).
    bool handle(const VoiceEvent& event);

    friend bool operator==(const VoiceSession&, const VoiceSession&) = default;
};

} // namespace quillmere
