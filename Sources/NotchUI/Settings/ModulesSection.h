#pragma once

#include "NotchCore/Settings/ModuleTab.h"
#include "NotchCore/Settings/NotchModule.h"
#include "NotchUI/Settings/SettingsSection.h"

#include <QHash>

namespace quillmere {

class SettingsCard;
class SettingsNote;
class SettingsRow;
class SettingsSwitch;
class SettingsView;

// A switch per module, a switch per tab of the modules that have tabs, the timer's sound, and a
// note while the notifications module is on without access.
class ModulesSection : public SettingsSection {
    Q_OBJECT

public:
    explicit ModulesSection(SettingsView& view);

    SettingsSwitch* moduleSwitch(NotchModule module) const { return modules_.value(module); }
    SettingsSwitch* tabSwitch(ModuleTab tab) const { return tabs_.value(tab); }
    QWidget* tabList(NotchModule module) const { return tabLists_.value(module); }
    SettingsCard* timerCard() const { return timerCard_; }
    SettingsNote* accessNote() const { return accessNote_; }

private:
    QWidget* moduleRow(NotchModule module);
    QWidget* tabToggles(NotchModule module);
    void refresh();

    SettingsView& view_;
    QHash<NotchModule, SettingsSwitch*> modules_;
    QHash<ModuleTab, SettingsSwitch*> tabs_;
    QHash<NotchModule, QWidget*> tabLists_;
    SettingsCard* timerCard_ = nullptr;
    SettingsRow* timerSound_ = nullptr;
    SettingsNote* accessNote_ = nullptr;
};

} // namespace quillmere
