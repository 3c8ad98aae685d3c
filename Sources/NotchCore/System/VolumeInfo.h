#pragma once

#include <QString>

namespace quillmere {

// The default audio output.
struct VolumeInfo {
    float level = 0; // 0...1
    bool isMuted = false;
    QString deviceName; // empty when none is known
    bool canControl = false;

    QString symbol() const;

    friend bool operator==(const VolumeInfo&, const VolumeInfo&) = default;
};

} // namespace quillmere
