/*
 * Lets the program's root-window keys go while the standby screen shows and takes them back
 * afterwards, suspending the navigator alongside.
 */
#include "Quillmere/StandbyKeys.h"

#include "NotchUI/Input/NotchNavigator.h"
#include "Quillmere/HotKeyBinder.h"

namespace quillmere {

StandbyKeys::StandbyKeys(NotchNavigator& navigator, HotKeyBinder& hotKeys,
                         std::function<void()> takeHotKeys)
    : navigator_(navigator), hotKeys_(hotKeys), takeHotKeys_(std::move(takeHotKeys)) {}

void StandbyKeys::setScreenShows(bool shows) {
    // A repeated state changes nothing, so the keys are never let go or taken twice in a row.
    if (shows == letGo_) {
        return;
    }
    letGo_ = shows;
    navigator_.setSuspended(shows);
    if (shows) {
        hotKeys_.letGo();
    } else if (takeHotKeys_) {
        takeHotKeys_();
    }
}

} // namespace quillmere
