/*
 * Drives one dictation as a state machine. next computes the following phase without side effects,
 * and handle applies it while keeping the recognized text in step: it is set when recognition
 * leads to inserting and cleared when the dictation ends, fails or starts again.
 */
#include "NotchCore/Voice/VoiceSession.h"

namespace quillmere {

using Phase = VoicePhase::Kind;
using Event = VoiceEvent::Kind;

VoicePhase VoiceSession::next(const VoicePhase& phase, const VoiceEvent& event) {
    // A failure wins from every phase and a cancel always ends the dictation.
    if (event.kind == Event::failure) {
        return VoicePhase::failed(event.error);
    }
    if (event.kind == Event::cancel) {
        return VoicePhase::idle();
    }
    // An event that a phase does not handle below leaves the phase unchanged; for example, a
    // recognized event while listening is ignored.
    switch (phase.kind()) {
    case Phase::idle:
    case Phase::failed:
        if (event.kind == Event::hotKey) {
            return VoicePhase::listening(0);
        }
        break;
    case Phase::listening:
        switch (event.kind) {
        case Event::level:
            return VoicePhase::listening(VoicePhase::clampedLevel(event.inputLevel));
        case Event::hotKey:
        case Event::silence:
        case Event::limit:
            return VoicePhase::recognizing();
        default:
            break;
        }
        break;
    case Phase::recognizing:
        if (event.kind == Event::recognized) {
            // Text made only of spaces or line breaks counts as nothing recognized.
            return event.text.trimmed().isEmpty() ? VoicePhase::failed(VoiceError::notRecognized)
                                                  : VoicePhase::inserting();
        }
        break;
    case Phase::inserting:
        if (event.kind == Event::inserted) {
            return VoicePhase::idle();
        }
        break;
    }
    return phase;
}

bool VoiceSession::handle(const VoiceEvent& event) {
    const VoicePhase old = phase;
    phase = next(old, event);
    switch (event.kind) {
    case Event::recognized:
        if (phase.kind() == Phase::inserting) {
            text = event.text.trimmed();
        } else if (phase.kind() == Phase::failed) {
            text.reset();
        }
        break;
    case Event::failure:
    case Event::inserted:
    case Event::cancel:
        text.reset();
        break;
    case Event::hotKey:
        // A new dictation begins.
        if (old.kind() == Phase::idle || old.kind() == Phase::failed) {
            text.reset();
        }
        break;
    default:
        break;
    }
    // Level updates count as changes: listening(0.3) to listening(0.4) returns true, and a
    // repeated 0.4 returns false, because == compares the levels.
    return !(phase == old);
}

} // namespace quillmere
