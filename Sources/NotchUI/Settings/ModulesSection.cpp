/*
 * Builds the Modules settings section: a card with one toggle row per NotchModule, each followed
 * by mini switches for its tabs, a timer sound card and a note about notification access. Each
 * control writes to Preferences. The constructor keeps maps from modules and tabs to their
 * widgets, and refresh walks those maps to reapply stored state, enabled states and visibility.
 * refresh runs on module, tab and timer sound changes, on the model's notification state changes,
 * and once at the end of construction.
 */
#include "NotchUI/Settings/ModulesSection.h"

#include "NotchCore/Notifications/NotificationSound.h"
#include "NotchCore/Settings/Preferences.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/Support/L10n.h"
#include "NotchUI/Settings/SettingsCard.h"
#include "NotchUI/Settings/SettingsLabel.h"
#include "NotchUI/Settings/SettingsLook.h"
#include "NotchUI/Settings/SettingsNote.h"
#include "NotchUI/Settings/SettingsRow.h"
#include "NotchUI/Settings/SettingsRowText.h"
#include "NotchUI/Settings/SettingsSwitch.h"
#include "NotchUI/Settings/SettingsSymbol.h"
#include "NotchUI/Settings/SettingsView.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace quillmere {

ModulesSection::ModulesSection(SettingsView& view)
    : SettingsSection(SettingsView::title(SettingsTab::modules)), view_(view) {
    Preferences& preferences = view.preferences();

    add(SettingsLabel::summary(
        L10n::text("modules.hint",
                   "Выключенный модуль не запускает свои сервисы и убирает страницу из выреза.")));

    SettingsCard* card = addCard();
    // The first flag puts a divider between module rows but never before the first one.
    bool first = true;
    for (const NotchModule module : OptionTraits<NotchModule>::cases) {
        if (!first) {
            card->addDivider();
        }
        first = false;
        card->addWidget(moduleRow(module));
        // Modules without tabs get no tab list, so they have no entry in tabLists_.
        if (!tabs(module).isEmpty()) {
            card->addWidget(tabToggles(module));
        }
    }

    add(SettingsLabel::summary(L10n::text(
        "modules.tabs.hint",
        "Вкладки выключаются так же: их нет ни в чипах, ни в листании. Выключенный буфер забывает "
        "историю и больше не запоминает скопированное, выключенный таймер останавливается. "
        "Последнюю вкладку не выключить — для этого есть тумблер модуля.")));

    timerCard_ = addCard();
    SettingsRow::Items sounds;
    // One picker item per NotificationSound case, keyed by its raw value.
    for (const NotificationSound sound : OptionTraits<NotificationSound>::cases) {
        sounds.append({title(sound), rawValue(sound)});
    }
    // The playback function is copied into the callback. When the environment has none, choices
    // are stored without a preview.
    const auto play = view.environment().playSound;
    timerSound_ = SettingsRow::picker(
        L10n::text("modules.timer.sound.row", "Звук таймера"),
        L10n::text("modules.timer.sound.summary",
                   "Звенит, когда время вышло. Не зависит от звука уведомлений."),
        sounds, rawValue(preferences.timerSound()), [&preferences, play](const QVariant& value) {
            for (const NotificationSound sound : OptionTraits<NotificationSound>::cases) {
                if (rawValue(sound) == value.toString()) {
                    preferences.setTimerSound(sound);
                    // A preview of every choice, the current one too.
                    if (play) {
                        play(sound);
                    }
                }
            }
        });
    timerCard_->addWidget(timerSound_);

    accessNote_ = addNote(
        L10n::text("modules.notifications.access",
                   "Модуль уведомлений включён, но база уведомлений Quillmere не читается."),
        L10n::text("notifications.grant", "Подробнее"), view.actions().openFullDiskAccess);

    // Any of these signals can change what refresh shows: switch states, tab list enablement, the
    // timer card and the picked sound.
    for (const auto signal : {&Preferences::modulesChanged, &Preferences::tabsChanged,
                              &Preferences::timerSoundChanged}) {
        connect(&preferences, signal, this, &ModulesSection::refresh);
    }
    connect(&view.model(), &AppModel::notificationStateChanged, this, &ModulesSection::refresh);
    refresh();
}

QWidget* ModulesSection::moduleRow(NotchModule module) {
    Preferences& preferences = view_.preferences();
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(new SettingsSymbol(symbol(module), 15, 20, &SettingsLook::secondaryText), 0,
                      Qt::AlignVCenter);
    // The module switch is recorded in modules_ so refresh can set it again from Preferences after
    // outside changes.
    SettingsRow* toggle =
        SettingsRow::toggle(title(module), summary(module), preferences.isEnabled(module),
                            [&preferences, module](bool on) { preferences.set(module, on); });
    layout->addWidget(toggle, 1);
    modules_.insert(module, toggle->toggleSwitch());
    return row;
}

QWidget* ModulesSection::tabToggles(NotchModule module) {
    Preferences& preferences = view_.preferences();
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    // The 30-point left margin indents the tab rows under their module row.
    column->setContentsMargins(30, 0, 0, 0);
    column->setSpacing(8);
    for (const ModuleTab tab : tabs(module)) {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        layout->addWidget(new SettingsSymbol(symbol(tab), 12, 16, &SettingsLook::secondaryText), 0,
                          Qt::AlignVCenter);
        auto* label = new SettingsLabel(title(tab), 11, QFont::Normal, SettingsLabel::Ink::primary);
        layout->addWidget(label, 1, Qt::AlignVCenter);
        auto* control = new SettingsSwitch;
        control->setMini(true);
        control->setAccessibleName(title(tab));
        control->setChecked(preferences.isEnabled(tab));
        // A click writes the tab's state. The stored value may differ when Preferences refuses it,
        // which the refresh call below corrects.
        connect(control, &SettingsSwitch::clicked, this, [this, &preferences, tab](bool on) {
            preferences.set(tab, on);
            // A refused switch-off shows the stored state again.
            refresh();
        });
        layout->addWidget(control, 0, Qt::AlignVCenter);
        column->addWidget(row);
        tabs_.insert(tab, control);
    }
    tabLists_.insert(module, list);
    return list;
}

void ModulesSection::refresh() {
    const Preferences& preferences = view_.preferences();
    for (auto it = modules_.cbegin(); it != modules_.cend(); ++it) {
        it.value()->setChecked(preferences.isEnabled(it.key()));
    }
    for (auto it = tabLists_.cbegin(); it != tabLists_.cend(); ++it) {
        // A disabled module greys out its whole tab list but leaves each tab's stored state alone.
        it.value()->setEnabled(preferences.isEnabled(it.key()));
    }
    for (auto it = tabs_.cbegin(); it != tabs_.cend(); ++it) {
        const bool on = preferences.isEnabled(it.key());
        it.value()->setChecked(on);
        // A switched-on tab that Preferences says cannot be disabled is greyed out, so the user
        // cannot try to turn it off. A switched-off tab always stays clickable.
        it.value()->setEnabled(!on || preferences.canDisable(it.key()));
    }
    timerSound_->setCurrent(rawValue(preferences.timerSound()));
    // The timer sound only matters when both the tools module and its timer tab are on, so the
    // card is hidden otherwise.
    timerCard_->setVisible(preferences.isEnabled(NotchModule::tools) &&
                           preferences.isEnabled(ModuleTab::timer));
    // The access note appears only while the notifications module is on and the notification
    // service reports that it needs access.
    accessNote_->setVisible(preferences.isEnabled(NotchModule::notifications) &&
                            view_.model().notificationState().kind() ==
                                NotificationService::State::Kind::needsAccess);
}

} // namespace quillmere
