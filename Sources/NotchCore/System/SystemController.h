#pragma once

namespace quillmere {

// Follows power, volume, network, focus and devices into the central model while the control
// module is on.
class SystemController {
public:
    virtual ~SystemController() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    // The user may have changed a permission: test it again.
    virtual void recheckAccess() = 0;
};

} // namespace quillmere
