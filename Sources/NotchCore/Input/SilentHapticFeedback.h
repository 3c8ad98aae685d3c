#pragma once

#include "NotchCore/Input/HapticFeedback.h"

namespace quillmere {

// Linux input devices offer no tactile feedback to applications, so the tick plays nowhere.
class SilentHapticFeedback final : public HapticFeedback {
public:
    void alignment() override {}

    static SilentHapticFeedback& shared();
};

} // namespace quillmere
