/*
 * Describes one dictation event as a flat value: a kind plus three payload fields, of which only
 * the field that matches the kind carries meaning. The static factories build every event.
 */
#pragma once

#include "NotchCore/Voice/VoiceError.h"

#include <QString>

namespace quillmere {

// Something that happened during a dictation, fed into its session.
struct VoiceEvent {
    enum class Kind { level, recognized, failure, hotKey, silence, limit, inserted, cancel };

    // A default-constructed event is a cancel.
    Kind kind = Kind::cancel;
    float inputLevel = 0;                        // for `level`
    QString text;                                // for `recognized`
    VoiceError error = VoiceError::noMicrophone; // for `failure`

    static VoiceEvent level(float value) {
        // The braces follow the member order: kind, level, text, error. Unused fields get fixed
        // values, so the defaulted == compares two events of one kind by their payload alone.
        return {Kind::level, value, {}, VoiceError::noMicrophone};
    }
    static VoiceEvent recognized(const QString& text) {
        return {Kind::recognized, 0, text, VoiceError::noMicrophone};
    }
    static VoiceEvent failure(VoiceError error) { return {Kind::failure, 0, {}, error}; }
    static VoiceEvent hotKey() { return of(Kind::hotKey); }
    static VoiceEvent silence() { return of(Kind::silence); }
    static VoiceEvent limit() { return of(Kind::limit); }
    static VoiceEvent inserted() { return of(Kind::inserted); }
    static VoiceEvent cancel() { return of(Kind::cancel); }

    static VoiceEvent of(Kind kind) { return {kind, 0, {}, VoiceError::noMicrophone}; }

    friend bool operator==(const VoiceEvent&, const VoiceEvent&) = default;
};

} // namespace quillmere
