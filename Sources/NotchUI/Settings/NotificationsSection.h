#pragma once

#include "NotchUI/Settings/SettingsSection.h"

#include <QHash>

class QLineEdit;
class QPushButton;

namespace quillmere {

class SettingsCard;
class SettingsDivider;
class SettingsLabel;
class SettingsRow;
class SettingsStatusRow;
class SettingsView;

// Whether the mirror can read notifications, only-in-the-notch with its focus shortcuts, which
// apps show and with which sound, and a switch per app seen so far. Every write goes through the
// model's notification preferences.
class NotificationsSection : public SettingsSection {
    Q_OBJECT

public:
    explicit NotificationsSection(SettingsView& view);

    // Bounds of texts that come from other programs.
    static constexpr qsizetype nameLimit = 80;
    static constexpr qsizetype idLimit = 160;
    static constexpr qsizetype messageLimit = 300;

    SettingsStatusRow* accessRow() const { return access_; }
    QPushButton* grantButton() const { return grant_; }
    SettingsRow* onlyInNotchRow() const { return onlyInNotch_; }
    SettingsStatusRow* focusHoldRow() const { return focusHold_; }
    SettingsStatusRow* shortcutsState() const { return shortcutsState_; }
    QPushButton* checkButton() const { return check_; }
    QPushButton* installButton() const { return install_; }
    QLineEdit* onField() const { return onField_; }
    QLineEdit* offField() const { return offField_; }
    SettingsRow* filterRow() const { return filter_; }
    SettingsRow* soundRow() const { return sound_; }
    SettingsLabel* listTitle() const { return listTitle_; }
    SettingsCard* sendersCard() const { return senders_; }
    // The switch of the app with `bundleID`, or null.
    SettingsRow* senderRow(const QString& bundleID) const { return senderRows_.value(bundleID); }

private:
    void refresh();
    void rebuildSenders();

    SettingsView& view_;
    SettingsStatusRow* access_;
    QPushButton* grant_;
    SettingsRow* onlyInNotch_;
    SettingsDivider* focusHoldDivider_;
    SettingsStatusRow* focusHold_;
    SettingsStatusRow* shortcutsState_;
    QPushButton* check_;
    QPushButton* install_;
    QLineEdit* onField_;
    QLineEdit* offField_;
    SettingsRow* filter_;
    SettingsRow* sound_;
    SettingsLabel* listTitle_;
    SettingsCard* senders_;
    QHash<QString, SettingsRow*> senderRows_;
    QList<QString> shownSenders_;
};

} // namespace quillmere
