#pragma once

namespace quillmere {

// A short tactile tick, played when the page changes.
class HapticFeedback {
public:
    virtual ~HapticFeedback() = default;
    // The tick that marks something snapping into place, played at once.
    virtual void alignment() = 0;
};

} // namespace quillmere
