#pragma once

#include "NotchUI/Settings/SettingsSection.h"

class QPushButton;

namespace quillmere {

class SettingsRow;
class SettingsView;

// Whether the standby screen comes up after a time without input, after how long, whether it
// stays over the lock screen, and a button that shows it now.
class StandbySection : public SettingsSection {
    Q_OBJECT

public:
    explicit StandbySection(SettingsView& view);

    SettingsRow* enabledRow() const { return enabled_; }
    SettingsRow* delayRow() const { return delay_; }
    SettingsRow* lockRow() const { return lock_; }
    QPushButton* showNowButton() const { return showNow_; }

private:
    void refresh();

    SettingsView& view_;
    SettingsRow* enabled_;
    SettingsRow* delay_;
    SettingsRow* lock_;
    QPushButton* showNow_;
};

} // namespace quillmere
