#pragma once

#include <QPointer>

#include <functional>

namespace quillmere {

class AppModel;
class FocusControl;

// Wires the focus control into the model, and holds the focus mode on while mirrored
// notifications go only to the notch, so the desktop's own banners stay quiet. A focus mode the
// user switched on by hand is never switched off here. Main thread only.
class FocusHold {
public:
    // `control` must outlive the hold.
    FocusHold(FocusControl& control, AppModel& model);
    ~FocusHold();
    FocusHold(const FocusHold&) = delete;
    FocusHold& operator=(const FocusHold&) = delete;

    // Connects the control's reports and the model's focus handlers, and runs the first check.
    // `recheckAccess` asks the running services to test their permissions again.
    void install(std::function<void()> recheckAccess);
    // Takes or gives back the hold as the notification settings and the mirror's state want.
    void apply();

    bool isHeldForNotch() const { return heldForNotch_; }

private:
    FocusControl& control_;
    QPointer<AppModel> model_;
    bool heldForNotch_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quillmere
