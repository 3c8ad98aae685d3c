#pragma once

#include "NotchUI/Settings/SettingsSection.h"

namespace quillmere {

class SettingsNote;
class SettingsRow;
class SettingsView;

// Launch at login, the interface language, the way back to the welcome window and the factory
// reset behind a confirmation.
class GeneralSection : public SettingsSection {
    Q_OBJECT

public:
    explicit GeneralSection(SettingsView& view);

    SettingsRow* loginRow() const { return login_; }
    SettingsNote* approvalNote() const { return approval_; }
    SettingsNote* failureNote() const { return failure_; }
    SettingsRow* languageRow() const { return language_; }

private:
    void refresh();
    void runReset();

    SettingsView& view_;
    SettingsRow* login_;
    SettingsNote* approval_;
    SettingsNote* failure_;
    SettingsRow* language_;
};

} // namespace quillmere
