#include "NotchCore/System/VolumeInfo.h"

namespace quillmere {

QString VolumeInfo::symbol() const {
    // The thresholds are floats, like the stored level: 0.001 in double would not match the
    // float nearest to it.
    if (isMuted || level <= 0.001f) {
        return QStringLiteral("speaker.slash.fill");
    }
    if (level < 0.34f) {
        return QStringLiteral("speaker.wave.1.fill");
    }
    if (level < 0.67f) {
        return QStringLiteral("speaker.wave.2.fill");
    }
    return QStringLiteral("speaker.wave.3.fill");
}

} // namespace quillmere
