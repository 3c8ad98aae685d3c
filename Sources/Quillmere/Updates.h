#pragma once

namespace quillmere {

// The software-update wrapper. An updater would run only with a configured update feed; this
// platform has no update feed, so updates are off: the application never checks and offers no
// update item or setting.
class Updates {
public:
    Updates();

    // An updater runs: the menu and the settings offer the check and the automatic flag.
    bool isRunning() const { return false; }
    // A user-initiated check; nothing without an updater.
    void checkForUpdates() {}
};

} // namespace quillmere
