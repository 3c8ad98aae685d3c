/*
 * Builds the General settings section: a launch-at-login card with its approval and failure notes,
 * a language picker with a restart note, a button that opens the setup window, and a factory reset
 * behind a confirmation dialog. Each row writes straight to Preferences through its callback.
 * Preference change signals only call refresh, which reads the stored values back into the
 * widgets. The reset path copies the model's notification preferences, lets FactoryReset rewrite
 * that copy together with the preferences and the shared Appearance, then stores the copy back on
 * the model.
 */
#include "NotchUI/Settings/GeneralSection.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/Settings/FactoryReset.h"
#include "NotchCore/Settings/Preferences.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/Support/L10n.h"
#include "NotchUI/Settings/SettingsCard.h"
#include "NotchUI/Settings/SettingsLabel.h"
#include "NotchUI/Settings/SettingsNote.h"
#include "NotchUI/Settings/SettingsRow.h"
#include "NotchUI/Settings/SettingsView.h"

#include <QPushButton>

namespace quillmere {

namespace {

// Failure texts come from the login item's service: bounded, never markup.
constexpr qsizetype noteLimit = 400;

// Makes a push button that runs the action on each click. An empty std::function is ignored rather
// than called.
QPushButton* actionButton(const QString& title, std::function<void()> action) {
    auto* button = new QPushButton(title);
    button->setAccessibleName(title);
    // The button is the connection's context, so the lambda and its captured action are dropped
    // together with the button.
    QObject::connect(button, &QPushButton::clicked, button, [action = std::move(action)] {
        if (action) {
            action();
        }
    });
    return button;
}

} // namespace

GeneralSection::GeneralSection(SettingsView& view)
    : SettingsSection(SettingsView::title(SettingsTab::general)), view_(view) {
    Preferences& preferences = view.preferences();
    const SettingsActions& actions = view.actions();

    // The toggle's callback only writes the preference. The switch is set from the stored value
    // again in refresh, after launchAtLoginChanged fires.
    SettingsCard* login = addCard();
    login_ = SettingsRow::toggle(
        L10n::text("general.launch", "Запускать при входе в систему"),
        L10n::text("general.launch.summary", "Quillmere поднимется сам после перезагрузки."),
        preferences.launchAtLogin(), [&preferences](bool on) { preferences.setLaunchAtLogin(on); });
    login->addWidget(login_);
    approval_ = new SettingsNote(
        L10n::text("general.launch.approval", "Система ждёт подтверждения в списке автозапуска."),
        L10n::text("general.launch.open", "Открыть"), actions.openLoginItems);
    login->addWidget(approval_);
    // Starts with no text. refresh fills it from Preferences::launchNote and shows it only when
    // that note is non-empty.
    failure_ = new SettingsNote({});
    login->addWidget(failure_);

    SettingsCard* language = addCard();
    SettingsRow::Items languages;
    // One picker item per AppLanguage case, keyed by its raw value. Only the system option is
    // localized; the two language names are written in their own language.
    for (const AppLanguage option : OptionTraits<AppLanguage>::cases) {
        QString text;
        switch (option) {
        case AppLanguage::system:
            text = L10n::text("language.system", "Как в системе");
            break;
        case AppLanguage::ru:
            text = QStringLiteral("Русский");
            break;
        case AppLanguage::en:
            text = QStringLiteral("English");
            break;
        }
        languages.append({text, rawValue(option)});
    }
    language_ = SettingsRow::picker(
        L10n::text("general.language", "Язык интерфейса"),
        L10n::text("general.language.summary",
                   "Меняется только для Quillmere, система не трогается."),
        languages, rawValue(preferences.language()), [&preferences](const QVariant& value) {
            // Maps the picked raw value back to its case by string comparison. A value that
            // matches no case changes nothing.
            for (const AppLanguage option : OptionTraits<AppLanguage>::cases) {
                if (rawValue(option) == value.toString()) {
                    preferences.setLanguage(option);
                }
            }
        });
    language->addWidget(language_);
    language->addWidget(new SettingsNote(
        L10n::text("general.language.restart", "Новый язык появится после перезапуска."),
        L10n::text("general.restart", "Перезапустить"), actions.restart));

    SettingsCard* setup = addCard();
    setup->addWidget(new SettingsRow(
        L10n::text("general.setup", "Разрешения и первый запуск"),
        L10n::text("general.setup.summary", "Список того, что уже разрешено, и чего не хватает."),
        actionButton(L10n::text("general.setup.button", "Открыть"), actions.openSetup)));

    SettingsCard* reset = addCard();
    reset->addWidget(new SettingsRow(
        L10n::text("general.reset", "Сбросить настройки"),
        L10n::text(
            "general.reset.summary",
            "Модули, вид, листание, уведомления и экран ожидания станут как после установки."),
        actionButton(L10n::text("general.reset.button", "Сбросить"), [this] {
            view_.confirm(SettingsView::Confirmation::reset,
                          L10n::text("general.reset.confirm", "Сбросить все настройки?"),
                          L10n::text("general.reset.confirm.body",
                                     "Вернутся заводские модули, вид, способы листания, горячая "
                                     "клавиша, фильтры уведомлений и экран ожидания."),
                          L10n::text("general.reset.confirm.button", "Сбросить"),
                          [this] { runReset(); });
        })));

    // These three signals cover every value refresh reads from Preferences. The single refresh
    // call after them makes the widgets match the stored state from the start.
    for (const auto signal : {&Preferences::launchAtLoginChanged, &Preferences::launchNoteChanged,
                              &Preferences::languageChanged}) {
        connect(&preferences, signal, this, &GeneralSection::refresh);
    }
    refresh();
}

void GeneralSection::refresh() {
    Preferences& preferences = view_.preferences();
    login_->setChecked(preferences.launchAtLogin());
    language_->setCurrent(rawValue(preferences.language()));
    const auto& login = view_.environment().loginItem;
    // The approval note needs a loginItem accessor to be present. Without one it stays hidden,
    // whatever the system's state.
    approval_->setVisible(login && LaunchAtLogin::needsApproval(login()));
    const std::optional<QString>& note = preferences.launchNote();
    // The text is cut to noteLimit (400) characters. A missing note sets empty text, and the line
    // below hides the note for both missing and empty values.
    failure_->label()->setBoundedText(note.value_or(QString()), noteLimit);
    failure_->setVisible(note.has_value() && !note->isEmpty());
}

void GeneralSection::runReset() {
    AppModel& model = view_.model();
    // Without factory defaults in the environment the reset does nothing, not even a partial one.
    if (!view_.environment().defaults) {
        return;
    }
    // FactoryReset works on this local copy. The model only sees the result through
    // setNotificationPreferences, after the reset has finished.
    NotificationPreferences notifications = model.notificationPreferences();
    FactoryReset::run(view_.preferences(), Appearance::shared(), notifications,
                      *view_.environment().defaults);
    model.setNotificationPreferences(notifications);
}

} // namespace quillmere
