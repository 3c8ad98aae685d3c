/*
 * Builds the standby card: one toggle for whether standby comes up, a picker for how long to wait,
 * a toggle for the lock screen, and a button under the card that shows standby at once. Each
 * control writes its one field through Preferences::updateStandby. The section listens for
 * standbyChanged and calls refresh, which reads the stored values back into the three rows.
 * Refresh also makes the delay and lock controls usable only while standby is on.
 */
#include "NotchUI/Settings/StandbySection.h"

#include "NotchCore/Settings/Preferences.h"
#include "NotchCore/Support/Format.h"
#include "NotchCore/Support/L10n.h"
#include "NotchUI/Settings/SettingsCard.h"
#include "NotchUI/Settings/SettingsRow.h"
#include "NotchUI/Settings/SettingsView.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace quillmere {

StandbySection::StandbySection(SettingsView& view)
    : SettingsSection(SettingsView::title(SettingsTab::standby)), view_(view) {
    Preferences& preferences = view.preferences();
    const StandbyPreferences& standby = preferences.standby();

    SettingsCard* card = addCard();
    enabled_ = SettingsRow::toggle(
        L10n::text("standby.enabled", "Показывать при простое"),
        L10n::text("standby.enabled.summary",
                   "Крупные часы и то, что играет. Снимается любым движением."),
        standby.isEnabled, [&preferences](bool on) {
            preferences.updateStandby([on](StandbyPreferences& value) { value.isEnabled = on; });
        });
    card->addWidget(enabled_);
    card->addDivider();

    SettingsRow::Items delays;
    // The picker offers only the delays in StandbyPreferences::allowedDelays. Each item pairs the
    // delay spelled out as text with the delay itself as its value.
    for (const double delay : StandbyPreferences::allowedDelays) {
        delays.append({Format::spelled(delay), delay});
    }
    delay_ = SettingsRow::picker(
        L10n::text("standby.delay", "Через сколько простоя"),
        L10n::text("standby.delay.summary", "Пока идёт фильм или презентация, часы не появятся."),
        delays, standby.delay, [&preferences](const QVariant& value) {
            // The picker hands back the item's stored value as a QVariant. It is turned back into
            // the double before it is written to the preferences.
            const double delay = value.toDouble();
            preferences.updateStandby([delay](StandbyPreferences& value) { value.delay = delay; });
        });
    card->addWidget(delay_);
    card->addDivider();

    lock_ = SettingsRow::toggle(
        L10n::text("standby.lock", "Оставлять на экране блокировки"),
        L10n::text("standby.lock.summary",
                   "Эксперимент: система может закрыть окно своим экраном блокировки."),
        standby.showsOnLock, [&preferences](bool on) {
            preferences.updateStandby([on](StandbyPreferences& value) { value.showsOnLock = on; });
        });
    card->addWidget(lock_);

    showNow_ = new QPushButton(L10n::text("standby.showNow", "Показать сейчас"));
    showNow_->setAccessibleName(showNow_->text());
    // showStandby may be unset; the button then does nothing when clicked.
    connect(showNow_, &QPushButton::clicked, this, [this] {
        if (view_.actions().showStandby) {
            view_.actions().showStandby();
        }
    });
    auto* buttonRow = new QWidget;
    auto* layout = new QHBoxLayout(buttonRow);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(showNow_);
    layout->addStretch(1);
    add(buttonRow);

    // The rows then follow changes made to the standby preferences anywhere, not just in this
    // section.
    connect(&preferences, &Preferences::standbyChanged, this, &StandbySection::refresh);
    // Run once here so the controls start enabled or disabled to match isEnabled.
    refresh();
}

void StandbySection::refresh() {
    const StandbyPreferences& standby = view_.preferences().standby();
    enabled_->setChecked(standby.isEnabled);
    delay_->setCurrent(standby.delay);
    lock_->setChecked(standby.showsOnLock);
    // Turning standby off greys out only the two dependent controls. Their rows stay visible and
    // keep their values.
    delay_->control()->setEnabled(standby.isEnabled);
    lock_->control()->setEnabled(standby.isEnabled);
}

} // namespace quillmere
