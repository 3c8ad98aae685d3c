#pragma once

#include "NotchCore/Voice/TranscriptionKind.h"
#include "NotchCore/Voice/VoiceError.h"

#include <optional>

namespace quillmere {

// Which engine kind a dictation uses, or the error that stops it when no kind is usable.
class TranscriptionRoute {
public:
    enum class Case { engine, unavailable };

    static TranscriptionRoute engine(TranscriptionKind kind) {
        return TranscriptionRoute(Case::engine, kind, VoiceError::noEngine);
    }
    static TranscriptionRoute unavailable(VoiceError error) {
        return TranscriptionRoute(Case::unavailable, TranscriptionKind::local, error);
    }

    Case which() const { return case_; }
    // The kind to use; none when unavailable.
    std::optional<TranscriptionKind> kind() const {
        return case_ == Case::engine ? std::optional(kind_) : std::nullopt;
    }
    // Why no kind is usable; none when an engine was chosen.
    std::optional<VoiceError> error() const {
        return case_ == Case::unavailable ? std::optional(error_) : std::nullopt;
    }

    // Whether a dictation may quietly use `to` when the preferred `from` cannot run: falling back
    // from the network to this computer is fine, the other way round would send the voice away
    // without asking.
    static bool allowsSilentSwitch(TranscriptionKind from, TranscriptionKind to);

    // The preferred kind when usable (local: the model is ready; cloud: the network is online),
    // else the first kind it may silently switch to that is usable, else unavailable:
    // `modelMissing` for a local preference, `offline` for a cloud one.
    static TranscriptionRoute pick(TranscriptionKind preferred, bool isModelReady, bool isOnline);

    friend bool operator==(const TranscriptionRoute& a, const TranscriptionRoute& b) {
        return a.case_ == b.case_ && a.kind() == b.kind() && a.error() == b.error();
    }

private:
    TranscriptionRoute(Case which, TranscriptionKind kind, VoiceError error)
        : case_(which), kind_(kind), error_(error) {}

    Case case_;
    TranscriptionKind kind_;
    VoiceError error_;
};

} // namespace quillmere
