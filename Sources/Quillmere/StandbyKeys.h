#pragma once

#include <functional>

namespace quillmere {

class HotKeyBinder;
class NotchNavigator;

// The program's keys grabbed on the root window (the open panel's hover keys, the panel and
// dictation keys) win over the standby screen's own key grab: the key meant to end the screen
// would act on the panel it hides. They are let go while the screen shows and taken again as it
// ends, the hover keys only where still wanted. Main thread only.
class StandbyKeys {
public:
    // `navigator` and `hotKeys` must outlive it; `takeHotKeys` registers the global keys again.
    StandbyKeys(NotchNavigator& navigator, HotKeyBinder& hotKeys,
                std::function<void()> takeHotKeys);

    void setScreenShows(bool shows);
    bool areLetGo() const { return letGo_; }

private:
    NotchNavigator& navigator_;
    HotKeyBinder& hotKeys_;
    std::function<void()> takeHotKeys_;
    bool letGo_ = false;
};

} // namespace quillmere
