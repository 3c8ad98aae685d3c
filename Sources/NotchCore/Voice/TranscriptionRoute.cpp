/*
 * Picks a transcription engine from the preference and two readiness flags; the only fallback it
 * allows is onto local, so a cloud preference may end up local but a local one never goes online.
 */
#include "NotchCore/Voice/TranscriptionRoute.h"

namespace quillmere {

bool TranscriptionRoute::allowsSilentSwitch(TranscriptionKind from, TranscriptionKind to) {
    return from != to && to == TranscriptionKind::local;
}

TranscriptionRoute TranscriptionRoute::pick(TranscriptionKind preferred, bool isModelReady,
                                            bool isOnline) {
    const auto usable = [&](TranscriptionKind kind) {
        return kind == TranscriptionKind::local ? isModelReady : isOnline;
    };
    if (usable(preferred)) {
        return engine(preferred);
    }
    for (TranscriptionKind kind : allCases<TranscriptionKind>()) {
        // Example: preferred cloud, offline, model ready; only local passes this test, so the
        // route is engine(local).
        if (kind != preferred && allowsSilentSwitch(preferred, kind) && usable(kind)) {
            return engine(kind);
        }
    }
    return unavailable(preferred == TranscriptionKind::local ? VoiceError::modelMissing
                                                             : VoiceError::offline);
}

} // namespace quillmere
