#pragma once

#include "NotchCore/Support/Attribution.h"
#include "NotchCore/System/PrivateAPI.h"
#include "NotchUI/Settings/SettingsSection.h"

#include <QUrl>

#include <optional>

class QLabel;

namespace quillmere {

class SettingsCard;
class SettingsRow;
class SettingsView;

// Which program and version this is, the updates card while an updater runs, which system
// controls this machine offers, how data is treated, and the outside works inside.
class AboutSection : public SettingsSection {
    Q_OBJECT

public:
    explicit AboutSection(SettingsView& view);

    // The credit's address when it is an http or https address with a host; none otherwise, and
    // the credit is then plain text.
    static std::optional<QUrl> link(const QString& address);
    // What the program is, in one line: the about box says it in the same words.
    static QString description();
    // The program's icon beside its name, as the about box shows it.
    static constexpr int iconSize = 64;

    QLabel* icon() const { return icon_; }

    SettingsCard* updatesCard() const { return updates_; }
    SettingsRow* automaticRow() const { return automatic_; }
    SettingsCard* systemCard() const { return system_; }
    // The system rows shown; empty until the probe has answered.
    const QList<PrivateAPI::Row>& availability() const { return availability_; }
    SettingsCard* creditsCard() const { return credits_; }

signals:
    // The probe's answer is on screen.
    void availabilityShown();

private:
    void showAvailability(const QList<PrivateAPI::Row>& rows);

    SettingsView& view_;
    QLabel* icon_ = nullptr;
    SettingsCard* updates_ = nullptr;
    SettingsRow* automatic_ = nullptr;
    SettingsCard* system_;
    QList<PrivateAPI::Row> availability_;
    SettingsCard* credits_;
};

} // namespace quillmere
