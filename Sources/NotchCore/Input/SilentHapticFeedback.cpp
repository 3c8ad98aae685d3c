/*
 * One process-wide silent instance, created on first use.
 */
#include "NotchCore/Input/SilentHapticFeedback.h"

namespace quillmere {

SilentHapticFeedback& SilentHapticFeedback::shared() {
    static SilentHapticFeedback feedback;
    return feedback;
}

} // namespace quillmere
