#pragma once

#include "NotchCore/Settings/OptionTraits.h"

#include <QString>

#include <array>

namespace quillmere {

// Where speech becomes text: on this computer, or at a network service.
enum class TranscriptionKind { local, cloud };

template <> struct OptionTraits<TranscriptionKind> {
    static constexpr std::array cases{TranscriptionKind::local, TranscriptionKind::cloud};
};

// "local" or "cloud": the stored form (a history entry's engine) and the kind's identifier.
QString rawValue(TranscriptionKind kind);
inline QString id(TranscriptionKind kind) {
    return rawValue(kind);
}
QString title(TranscriptionKind kind);
QString summary(TranscriptionKind kind);
bool usesNetwork(TranscriptionKind kind);

} // namespace quillmere
