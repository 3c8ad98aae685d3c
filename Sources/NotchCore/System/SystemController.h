#pragma once

namespace quillmere {

// The control module's service as the application shell switches it: created when the module goes
// on, started, stopped and dropped when it goes off. `LiveSystemController` is the real one.
class SystemController {
public:
    virtual ~SystemController() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    // The user may have changed a permission: test it again.
    virtual void recheckAccess() = 0;
};

} // namespace quillmere
