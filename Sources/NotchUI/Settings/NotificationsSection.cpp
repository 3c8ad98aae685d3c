/*
 * Builds the notifications settings section from four cards: whether notifications can be read,
 * with a grant button; only-in-the-notch with its focus-hold warning and the focus shortcut check,
 * install button and name fields; the filter and sound pickers; and one switch per sender seen so
 * far. The constructor only builds and wires widgets. Every user change is written through the
 * model's modifyNotificationPreferences or setNotificationAllowed, and the model's change signals
 * then run refresh, which sets each widget back from the stored values. rebuildSenders runs only
 * when the sender list changes, and it keeps senderRows_ keyed by bundle ID so refresh can set
 * each sender switch.
 */
#include "NotchUI/Settings/NotificationsSection.h"

#include "NotchCore/Notifications/NotificationService.h"
#include "NotchCore/Notifications/NotificationStatus.h"
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/Settings/Preferences.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/Support/L10n.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Pages/FollowAppearance.h"
#include "NotchUI/Settings/SettingsCard.h"
#include "NotchUI/Settings/SettingsDivider.h"
#include "NotchUI/Settings/SettingsLabel.h"
#include "NotchUI/Settings/SettingsLook.h"
#include "NotchUI/Settings/SettingsRow.h"
#include "NotchUI/Settings/SettingsRowText.h"
#include "NotchUI/Settings/SettingsStatusRow.h"
#include "NotchUI/Settings/SettingsView.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere {

namespace {

// The fixed size policy keeps the button at its natural width instead of stretching across its
// row, and the accessible name is the same as the visible title.
QPushButton* pushButton(const QString& title) {
    auto* button = new QPushButton(title);
    button->setAccessibleName(title);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

// A row of items at the leading edge.
QWidget* leading(QWidget* item) {
    // The trailing stretch takes all leftover width, which pins the item to the leading edge.
    // refresh later shows or hides this wrapper through the item's parentWidget, so the whole row
    // disappears.
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(item);
    layout->addStretch(1);
    return row;
}

// Input is capped at 256 characters. The font is set now and set again by followAppearance each
// time the appearance changes.
QLineEdit* nameField(const QString& placeholder, const QString& text) {
    auto* field = new QLineEdit(text);
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(placeholder);
    field->setMaxLength(256);
    const auto restyle = [field] { field->setFont(SettingsLook::summaryFont()); };
    restyle();
    followAppearance(field, restyle);
    return field;
}

} // namespace

NotificationsSection::NotificationsSection(SettingsView& view)
    : SettingsSection(SettingsView::title(SettingsTab::notifications)), view_(view) {
    // The handlers below capture this model by reference, so they rely on it outliving these
    // widgets.
    AppModel& model = view.model();
    // These values only fill the widgets at first; later changes arrive through refresh.
    const NotificationPreferences& current = model.notificationPreferences();

    // Access.
    SettingsCard* accessCard = addCard();
    auto* accessColumn = new QWidget;
    auto* accessLayout = new QVBoxLayout(accessColumn);
    accessLayout->setContentsMargins(0, 0, 0, 0);
    accessLayout->setSpacing(10);
    // The row starts with no symbol or text; refresh fills in the symbol, tone and text.
    access_ = new SettingsStatusRow(QString(), NotificationStatus::Tone::quiet, QString());
    accessLayout->addWidget(access_);
    grant_ = pushButton(L10n::text("notifications.grant", "Подробнее"));
    // The action is optional: when the view offers no openFullDiskAccess, a click does nothing.
    connect(grant_, &QPushButton::clicked, this, [this] {
        if (view_.actions().openFullDiskAccess) {
            view_.actions().openFullDiskAccess();
        }
    });
    accessLayout->addWidget(leading(grant_));
    accessCard->addWidget(accessColumn);

    // Only in the notch, and the focus shortcuts it needs.
    SettingsCard* focusCard = addCard();
    // The toggle only writes the preference. The model's notificationPreferencesChanged signal
    // then runs refresh, which sets the checked state from the stored value.
    onlyInNotch_ = SettingsRow::toggle(
        L10n::text("notifications.onlyInNotch.title", "Только в вырезе"),
        L10n::text("notifications.onlyInNotch.summary",
                   "Пока приложение работает, включён Фокус: системные баннеры молчат, "
                   "уведомления видно только здесь."),
        current.onlyInNotch, [&model](bool on) {
            model.modifyNotificationPreferences(
                [on](NotificationPreferences& value) { value.onlyInNotch = on; });
        });
    focusCard->addWidget(onlyInNotch_);
    // refresh shows or hides this divider and the hold row together, so no stray line is left when
    // there is no hold to show.
    focusHoldDivider_ = new SettingsDivider(Qt::Horizontal);
    focusCard->addWidget(focusHoldDivider_);
    focusHold_ = new SettingsStatusRow(QString(), NotificationStatus::Tone::warning, QString());
    focusCard->addWidget(focusHold_);
    focusCard->addDivider();

    auto* shortcuts = new QWidget;
    auto* shortcutsColumn = new QVBoxLayout(shortcuts);
    shortcutsColumn->setContentsMargins(0, 0, 0, 0);
    shortcutsColumn->setSpacing(10);
    check_ = pushButton(L10n::text("notifications.focus.check", "Проверить"));
    connect(check_, &QPushButton::clicked, &model, &AppModel::checkFocusShortcuts);
    auto* heading = new SettingsRow(
        L10n::text("notifications.focus.title", "Команды фокуса"),
        L10n::text("notifications.focus.summary",
                   "Quillmere включает Фокус вашей командой — своего способа у системы для "
                   "сторонних приложений нет."),
        check_);
    // This cast relies on SettingsRow laying out its row with a QHBoxLayout. It keeps the check
    // button level with the title when the summary wraps onto several lines.
    static_cast<QHBoxLayout*>(heading->layout())->setAlignment(check_, Qt::AlignTop);
    shortcutsColumn->addWidget(heading);
    shortcutsState_ = new SettingsStatusRow(QString(), NotificationStatus::Tone::quiet, QString());
    shortcutsColumn->addWidget(shortcutsState_);
    install_ = pushButton(L10n::text("notifications.focus.install", "Установить команды"));
    // Like the grant button, a missing action makes a click do nothing; refresh also keeps this
    // row hidden in that case.
    connect(install_, &QPushButton::clicked, this, [this] {
        if (view_.actions().installFocusShortcuts) {
            view_.actions().installFocusShortcuts();
        }
    });
    shortcutsColumn->addWidget(leading(install_));
    auto* fields = new QWidget;
    auto* fieldRow = new QHBoxLayout(fields);
    fieldRow->setContentsMargins(0, 0, 0, 0);
    fieldRow->setSpacing(10);
    onField_ = nameField(L10n::text("notifications.focus.on", "Команда «включить»"),
                         current.focusShortcuts.on);
    offField_ = nameField(L10n::text("notifications.focus.off", "Команда «выключить»"),
                          current.focusShortcuts.off);
    // Every keystroke is stored, as typed.
    connect(onField_, &QLineEdit::textEdited, &model, [&model](const QString& text) {
        // textEdited is emitted only for user edits and not for setText, so refresh writing the
        // field never loops back into another store.
        model.modifyNotificationPreferences(
            [&text](NotificationPreferences& value) { value.focusShortcuts.on = text; });
    });
    connect(offField_, &QLineEdit::textEdited, &model, [&model](const QString& text) {
        model.modifyNotificationPreferences(
            [&text](NotificationPreferences& value) { value.focusShortcuts.off = text; });
    });
    fieldRow->addWidget(onField_);
    fieldRow->addWidget(offField_);
    shortcutsColumn->addWidget(fields);
    focusCard->addWidget(shortcuts);

    // What shows.
    add(new SettingsLabel(L10n::text("notifications.filter.title", "Что показывать"), 13,
                          QFont::DemiBold, SettingsLabel::Ink::primary));
    SettingsCard* filterCard = addCard();
    SettingsRow::Items filters;
    // The picker lists every case in declared order, with the localized title as the label and the
    // raw value as the item's data.
    for (const NotificationFilter filter : OptionTraits<NotificationFilter>::cases) {
        filters.append({title(filter), rawValue(filter)});
    }
    filter_ = SettingsRow::picker(
        L10n::text("notifications.filter.row", "Отбор приложений"),
        L10n::text("notifications.filter.summary",
                   "Либо показываем всех, кроме выключенных, либо только избранных."),
        filters, rawValue(current.filter),
        [&model](const QVariant& chosen) {
            // The chosen data is matched as a string against each case's raw value; a value that
            // matches no case writes nothing.
            for (const NotificationFilter filter : OptionTraits<NotificationFilter>::cases) {
                if (rawValue(filter) == chosen.toString()) {
                    model.modifyNotificationPreferences(
                        [filter](NotificationPreferences& value) { value.filter = filter; });
                }
            }
        },
        200);
    filterCard->addWidget(filter_);
    filterCard->addDivider();
    SettingsRow::Items sounds;
    for (const NotificationSound sound : OptionTraits<NotificationSound>::cases) {
        sounds.append({title(sound), rawValue(sound)});
    }
    sound_ = SettingsRow::picker(
        L10n::text("notifications.sound.row", "Звук уведомления"),
        L10n::text("notifications.sound.summary",
                   "Короткий системный звук, когда уведомление приходит в вырез."),
        sounds, rawValue(current.sound), [&model](const QVariant& chosen) {
            for (const NotificationSound sound : OptionTraits<NotificationSound>::cases) {
                if (rawValue(sound) == chosen.toString()) {
                    model.modifyNotificationPreferences(
                        [sound](NotificationPreferences& value) { value.sound = sound; });
                }
            }
        });
    filterCard->addWidget(sound_);

    // Who shows.
    listTitle_ = add(new SettingsLabel({}, 13, QFont::DemiBold, SettingsLabel::Ink::primary));
    // The card stays empty here; rebuildSenders fills it with the sender switches or with a
    // placeholder note.
    senders_ = addCard();

    // Changes to the preferences, the service state, the shortcut check and the enabled modules
    // all redraw through refresh. Only a change to the sender list rebuilds the rows.
    connect(&model, &AppModel::notificationPreferencesChanged, this,
            &NotificationsSection::refresh);
    connect(&model, &AppModel::notificationStateChanged, this, &NotificationsSection::refresh);
    connect(&model, &AppModel::focusShortcutsInstalledChanged, this,
            &NotificationsSection::refresh);
    connect(&model, &AppModel::notificationSendersChanged, this,
            &NotificationsSection::rebuildSenders);
    connect(&view.preferences(), &Preferences::modulesChanged, this,
            &NotificationsSection::refresh);
    // The rows are built first, so this first refresh already reaches the sender switches and sets
    // the list title.
    rebuildSenders();
    refresh();
}

// Reads every value fresh from the model, the preferences and the environment, and sets each
// widget. Calling it again with nothing changed sets the same values.
void NotificationsSection::refresh() {
    const AppModel& model = view_.model();
    const NotificationPreferences& preferences = model.notificationPreferences();
    const NotificationService::State& state = model.notificationState();
    // Without a defaults store in the environment, access counts as never granted before.
    const bool accessWasGranted =
        view_.environment().defaults &&
        NotificationService::accessWasGrantedBefore(*view_.environment().defaults);

    const NotificationStatus::Presentation status = NotificationStatus::presentation(
        state, view_.preferences().isEnabled(NotchModule::notifications), accessWasGranted);
    // The unavailable text carries the service's message: bounded, shown as plain text.
    access_->setStatus(status.symbol, status.tone,
                       SettingsLabel::bounded(status.text, messageLimit));
    // grant_'s parent is the wrapper row made by leading(), so the whole row hides when access
    // can't be offered.
    grant_->parentWidget()->setVisible(status.offersAccess);

    onlyInNotch_->setChecked(preferences.onlyInNotch);
    // A value is present only when there is a hold to warn about; without one, both the divider
    // and the row are hidden.
    const std::optional<NotificationStatus::Presentation> hold =
        NotificationStatus::focusHold(preferences.onlyInNotch, state);
    focusHoldDivider_->setVisible(hold.has_value());
    focusHold_->setVisible(hold.has_value());
    if (hold) {
        focusHold_->setStatus(hold->symbol, hold->tone, hold->text);
    }

    // Three states: no value while the check is still running, true when both commands are found,
    // and false when they are missing.
    const std::optional<bool> installed = model.focusShortcutsInstalled();
    if (!installed) {
        shortcutsState_->setStatus(
            QStringLiteral("hourglass"), NotificationStatus::Tone::quiet,
            L10n::text("notifications.focus.checking", "Проверяем список быстрых команд…"));
    } else if (*installed) {
        shortcutsState_->setStatus(
            QStringLiteral("checkmark.circle.fill"), NotificationStatus::Tone::good,
            L10n::text("notifications.focus.found", "Обе команды на месте."));
    } else {
        shortcutsState_->setStatus(
            QStringLiteral("exclamationmark.triangle.fill"), NotificationStatus::Tone::warning,
            L10n::text("notifications.focus.missing",
                       "Команды не найдены. Установите их в один клик — файлы лежат в комплекте "
                       "приложения."));
    }
    // The install row shows only when the check has finished, the commands are missing, and the
    // view offers an install action (an empty std::function tests false).
    install_->parentWidget()->setVisible(installed.has_value() && !*installed &&
                                         view_.actions().installFocusShortcuts);

    // The fields change only when the stored text differs, so the cursor stays where it is.
    if (onField_->text() != preferences.focusShortcuts.on) {
        onField_->setText(preferences.focusShortcuts.on);
    }
    if (offField_->text() != preferences.focusShortcuts.off) {
        offField_->setText(preferences.focusShortcuts.off);
    }
    filter_->setCurrent(rawValue(preferences.filter));
    sound_->setCurrent(rawValue(preferences.sound));

    // The heading follows the filter. With onlyFavorites the switches pick who is shown; with any
    // other filter they pick who is muted.
    listTitle_->setText(preferences.filter == NotificationFilter::onlyFavorites
                            ? L10n::text("notifications.senders.favorites", "Кого показывать")
                            : L10n::text("notifications.muted.title", "Кого не показывать"));
    // Only rows that rebuildSenders has created are set. Each row is checked when the preferences
    // allow its bundle ID.
    for (auto it = senderRows_.cbegin(); it != senderRows_.cend(); ++it) {
        it.value()->setChecked(preferences.allows(it.key()));
    }
}

// Compares the ordered list of bundle IDs with the list built last time. When they match, it only
// renames the existing rows; otherwise it deletes every widget in the card and builds the rows
// again.
void NotificationsSection::rebuildSenders() {
    const QList<NotificationSender>& senders = view_.model().notificationSenders();
    QList<QString> ids;
    for (const NotificationSender& sender : senders) {
        ids << sender.bundleID;
    }
    // With no senders, no rows exist, so an empty list never takes this shortcut. It rebuilds
    // instead, which replaces the placeholder note with a new one.
    if (ids == shownSenders_ && !senderRows_.isEmpty()) {
        // Same apps in the same order: only names may have changed.
        for (const NotificationSender& sender : senders) {
            senderRows_.value(sender.bundleID)
                ->text()
                ->titleLabel()
                ->setBoundedText(sender.name, nameLimit);
        }
        return;
    }
    // The row map is cleared before the widgets are deleted, so it never holds pointers to deleted
    // rows.
    shownSenders_ = ids;
    senderRows_.clear();
    QLayout* column = senders_->column();
    // Taking item 0 until none is left empties the column. Deleting each widget also removes the
    // dividers and the placeholder note; for an item with no widget, deleting null does nothing.
    while (QLayoutItem* item = column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (senders.isEmpty()) {
        senders_->addWidget(SettingsLabel::summary(
            L10n::text("notifications.muted.empty",
                       "Список наполняется сам: приложение появится здесь после первого "
                       "уведомления.")));
        return;
    }
    AppModel& model = view_.model();
    bool first = true;
    for (const NotificationSender& sender : senders) {
        // Dividers go only between rows, never before the first one.
        if (!first) {
            senders_->addDivider();
        }
        first = false;
        const QString id = sender.bundleID;
        // The name and ID are trimmed to nameLimit and idLimit graphemes. For example, a
        // 95-grapheme name becomes 79 graphemes plus an ellipsis. The ID is captured by value, so
        // each switch writes for its own app.
        SettingsRow* row = SettingsRow::toggle(
            SettingsLabel::bounded(sender.name, nameLimit), SettingsLabel::bounded(id, idLimit),
            model.notificationPreferences().allows(id),
            [&model, id](bool on) { model.setNotificationAllowed(on, id); });
        senders_->addWidget(row);
        senderRows_.insert(id, row);
    }
}

} // namespace quillmere
