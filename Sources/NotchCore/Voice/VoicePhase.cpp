/*
 * Implements VoicePhase's level clamp and gives each phase kind its title and its symbol name.
 */
#include "NotchCore/Voice/VoicePhase.h"

#include "NotchCore/Support/L10n.h"

#include <cmath>

namespace quillmere {

float VoicePhase::clampedLevel(float level) {
    // NaN and both infinities fail isfinite and count as silence, and so do negative levels: -0.2
    // gives 0, 1.7 gives 1, 0.4 stays 0.4.
    if (!std::isfinite(level) || level < 0) {
        return 0;
    }
    return level > 1 ? 1 : level;
}

QString VoicePhase::title() const {
    switch (kind_) {
    case Kind::idle:
        return {};
    case Kind::listening:
        return L10n::text(QStringLiteral("voice.phase.listening"), QStringLiteral("Слушаю"));
    case Kind::recognizing:
        return L10n::text(QStringLiteral("voice.phase.recognizing"), QStringLiteral("Разбираю"));
    case Kind::inserting:
        return L10n::text(QStringLiteral("voice.phase.inserting"), QStringLiteral("Вставляю"));
    case Kind::failed:
        // A failed phase shows the error's full message, not the short title from VoiceErrorTitle.
        return message(error_);
    }
    return {};
}

QString VoicePhase::symbol() const {
    switch (kind_) {
    case Kind::listening:
        return QStringLiteral("mic.fill");
    case Kind::failed:
        return QStringLiteral("exclamationmark.triangle.fill");
    // Idle, recognizing and inserting all share the waveform symbol.
    default:
        return QStringLiteral("waveform");
    }
}

} // namespace quillmere
