/*
 * Exercises each settings section against the shared SettingsFixture. A section is opened through
 * a SettingsView, its switches, pickers, buttons and confirmation dialogs are driven as a user
 * would, and the tests check how preferences, the harness model, `calls` and `played` change. Pure
 * helpers such as ModelCard::presentation, VoiceSection::progressValue and AboutSection::link are
 * checked through tables of inputs and expected outputs. Some tests change process-wide state
 * (application style and palette, Appearance theme and scale, L10n language) and set it back at
 * their end, so later tests start from the same look and language.
 */
#include "../../NotchCore/PrivateFrameworks/PrivateFrameworkFixtures.h"
#include "NotchCore/Notifications/NotificationService.h"
#include "NotchCore/Support/Format.h"
#include "NotchCore/Support/L10n.h"
#include "NotchUI/Design/AppStyle.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Design/WindowChrome.h"
#include "NotchUI/Settings/AboutSection.h"
#include "NotchUI/Settings/GeneralSection.h"
#include "NotchUI/Settings/ModulesSection.h"
#include "NotchUI/Settings/NotificationsSection.h"
#include "NotchUI/Settings/SettingsBlocks.h"
#include "NotchUI/Settings/SettingsCard.h"
#include "NotchUI/Settings/SettingsSwitch.h"
#include "NotchUI/Settings/StandbySection.h"
#include "NotchUI/Settings/VoiceSection.h"
#include "QtPrinters.h"
#include "SettingsTesting.h"

#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStyleFactory>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quillmere;
using namespace quillmere::test;
using Action = ModelCard::Action;
using Status = ModelCard::Status;
using State = NotificationService::State;
using quillmere::test::SysfsTree;

namespace {

// Keeps the most recently opened view in `shown`; each call to open replaces it, destroying the
// view opened before.
class SectionsTest : public testing::Test, protected SettingsFixture {
protected:
    // The view is shown and pending events are processed before the cast, so visibility checks in
    // the tests see a laid-out section. EXPECT_NE is used rather than ASSERT_NE because ASSERT_*
    // cannot be used in a function that returns a value.
    template <typename Section> Section* open(SettingsTab tab) {
        shown = view(tab);
        shown->show();
        QCoreApplication::processEvents();
        auto* section = qobject_cast<Section*>(shown->section());
        EXPECT_NE(section, nullptr);
        return section;
    }
    // Chooses the item titled `text` as the user would.
    static void choose(QComboBox* picker, const QString& text) {
        // setCurrentIndex alone does not emit activated, which Qt emits only for user interaction.
        // The signal is therefore emitted by hand, so handlers connected to activated run as they
        // would for a real choice.
        const int index = picker->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        picker->setCurrentIndex(index);
        emit picker->activated(index);
    }
    // Presses the confirmation's button of `role`.
    static void answer(QMessageBox* box, QMessageBox::ButtonRole role) {
        // Clicks the first button with that role, then processes events so the dialog's outcome
        // reaches the view before the caller checks. A dialog without such a button fails the
        // test.
        ASSERT_NE(box, nullptr);
        for (QAbstractButton* button : box->buttons()) {
            if (box->buttonRole(button) == role) {
                button->click();
                QCoreApplication::processEvents();
                return;
            }
        }
        FAIL() << "no button of that role";
    }
    // Collects button texts in list order, so comparisons also check the order of the buttons.
    static QStringList titles(const QList<QPushButton*>& buttons) {
        QStringList out;
        for (const QPushButton* button : buttons) {
            out << button->text();
        }
        return out;
    }

    std::unique_ptr<SettingsView> shown;
};

TEST_F(SectionsTest, GeneralLoginSwitchWritesAndShowsAFailure) {
    auto* general = open<GeneralSection>(SettingsTab::general);
    // The first click succeeds: the preference, the `login` state and both hidden notes show a
    // plain enable.
    general->loginRow()->toggleSwitch()->click();
    EXPECT_TRUE(preferences.launchAtLogin());
    EXPECT_EQ(login.state, LaunchAtLogin::Status::enabled);
    EXPECT_FALSE(general->failureNote()->isVisible());
    EXPECT_FALSE(general->approvalNote()->isVisible());

    // A refusal with markup in it: the switch goes back, the text shows as it stands.
    login.failure = QStringLiteral("<b>нет</b> доступа");
    // With `login.failure` set, this second click is refused. The preference stays true from the
    // first click and the switch is checked again. The note shows the text with PlainText format,
    // so the markup is not rendered, and it carries no button.
    general->loginRow()->toggleSwitch()->click();
    EXPECT_TRUE(preferences.launchAtLogin());
    EXPECT_TRUE(general->loginRow()->toggleSwitch()->isChecked());
    EXPECT_TRUE(general->failureNote()->isVisible());
    EXPECT_EQ(general->failureNote()->text(), QStringLiteral("<b>нет</b> доступа"));
    EXPECT_EQ(general->failureNote()->label()->textFormat(), Qt::PlainText);
    EXPECT_EQ(general->failureNote()->button(), nullptr);

    // A very long failure text is bounded.
    login.failure = QString(5000, QLatin1Char('x'));
    general->loginRow()->toggleSwitch()->click();
    // Only an upper bound of 400 characters is checked for the 5000-character text, not where or
    // how it is cut.
    EXPECT_LE(general->failureNote()->text().size(), 400);
}

TEST_F(SectionsTest, GeneralLanguageAndRestart) {
    auto* general = open<GeneralSection>(SettingsTab::general);
    QComboBox* picker = general->languageRow()->picker();
    EXPECT_EQ(picker->currentText(), QStringLiteral("Как в системе"));
    choose(picker, QStringLiteral("English"));
    EXPECT_EQ(preferences.language(), AppLanguage::en);
    // The language is changed through preferences, not the picker, and the picker still follows.
    // The row therefore tracks the store in both directions.
    preferences.setLanguage(AppLanguage::ru);
    EXPECT_EQ(picker->currentText(), QStringLiteral("Русский"));
    // Both buttons are clicked in the order findChildren lists them. The expected order, restart
    // then setup, relies on that order.
    for (QPushButton* button : general->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("Перезапустить")) {
            button->click();
        }
        if (button->text() == QStringLiteral("Открыть")) {
            button->click();
        }
    }
    EXPECT_EQ(calls, (QStringList{QStringLiteral("restart"), QStringLiteral("setup")}));
}

// "Перезапустить" under the language is a button like the others of the section, in their font.
TEST_F(SectionsTest, TheRestartButtonHasTheFontOfTheOtherButtons) {
    auto* general = open<GeneralSection>(SettingsTab::general);
    QPushButton* restart = nullptr;
    QPushButton* setup = nullptr;
    for (QPushButton* button : general->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("Перезапустить")) {
            restart = button;
        } else if (button->text() == QStringLiteral("Открыть")) {
            setup = button;
        }
    }
    ASSERT_NE(restart, nullptr);
    ASSERT_NE(setup, nullptr);
    // QFontInfo resolves the size actually used, so fonts given in points and in pixels compare
    // equal when they render at the same pixel size.
    EXPECT_EQ(QFontInfo(restart->font()).pixelSize(), QFontInfo(setup->font()).pixelSize());
    EXPECT_EQ(restart->font().weight(), setup->font().weight());
}

TEST_F(SectionsTest, GeneralResetAsksFirstThenRestoresDefaults) {
    // Each store the reset must reach is moved off its default first: preferences, raw defaults,
    // the model's notification preferences and Appearance's shared scale.
    preferences.setLanguage(AppLanguage::en);
    preferences.set(NotchModule::shelf, false);
    // launchAtLogin is written straight into the defaults, not through preferences.
    harness.defaults.setValue(QStringLiteral("launchAtLogin"), true);
    harness.model.modifyNotificationPreferences(
        [](NotificationPreferences& value) { value.onlyInNotch = true; });
    Appearance::shared().setScale(PanelScale::large);
    auto* general = open<GeneralSection>(SettingsTab::general);
    const auto pressReset = [&] {
        for (QPushButton* button : general->findChildren<QPushButton*>()) {
            if (button->text() == QStringLiteral("Сбросить")) {
                button->click();
            }
        }
    };
    pressReset();
    // The first press only opens the confirmation. The English language set above shows that
    // nothing is reset yet.
    ASSERT_TRUE(shown->confirmingReset());
    EXPECT_EQ(shown->dialog()->text(), QStringLiteral("Сбросить все настройки?"));
    // Rejecting closes the confirmation and leaves every value as it was.
    answer(shown->dialog(), QMessageBox::RejectRole);
    EXPECT_FALSE(shown->confirmingReset());
    EXPECT_EQ(preferences.language(), AppLanguage::en);

    pressReset();
    // Only the destructive-role button performs the reset. The open language picker is expected to
    // follow the reset without reopening the section.
    answer(shown->dialog(), QMessageBox::DestructiveRole);
    EXPECT_EQ(preferences.language(), AppLanguage::system);
    EXPECT_TRUE(preferences.isEnabled(NotchModule::shelf));
    EXPECT_FALSE(harness.model.notificationPreferences().onlyInNotch);
    EXPECT_EQ(Appearance::shared().scale(), PanelScale::regular);
    EXPECT_EQ(general->languageRow()->picker()->currentText(), QStringLiteral("Как в системе"));
}

TEST_F(SectionsTest, ModulesTabsTimerCardAndAccessNote) {
    auto* modules = open<ModulesSection>(SettingsTab::modules);
    // The last tab on of a module cannot be switched off here.
    preferences.set(ModuleTab::clipboard, false);
    EXPECT_FALSE(modules->tabSwitch(ModuleTab::files)->isEnabled());
    EXPECT_TRUE(modules->tabSwitch(ModuleTab::files)->isChecked());
    modules->tabSwitch(ModuleTab::clipboard)->click();
    EXPECT_TRUE(preferences.isEnabled(ModuleTab::clipboard));
    EXPECT_TRUE(modules->tabSwitch(ModuleTab::files)->isEnabled());

    // A module off greys its tabs, which keep their state.
    modules->moduleSwitch(NotchModule::shelf)->click();
    EXPECT_FALSE(preferences.isEnabled(NotchModule::shelf));
    EXPECT_FALSE(modules->tabList(NotchModule::shelf)->isEnabled());
    EXPECT_FALSE(modules->tabSwitch(ModuleTab::files)->isEnabled());
    EXPECT_TRUE(modules->tabSwitch(ModuleTab::files)->isChecked());

    // The timer card follows the tools module and its timer tab.
    EXPECT_TRUE(modules->timerCard()->isVisible());
    // The timer card needs both the tools module and its timer tab. Turning off either one alone
    // hides it.
    preferences.set(ModuleTab::timer, false);
    EXPECT_FALSE(modules->timerCard()->isVisible());
    preferences.set(ModuleTab::timer, true);
    preferences.set(NotchModule::tools, false);
    EXPECT_FALSE(modules->timerCard()->isVisible());
    preferences.set(NotchModule::tools, true);
    EXPECT_TRUE(modules->timerCard()->isVisible());

    // Every choice is stored and played, "none" plays nothing.
    QComboBox* sound = modules->timerCard()->findChild<QComboBox*>();
    // `played` records a preview request for each choice in order, so the list ends with none as
    // well.
    choose(sound, QStringLiteral("Submarine"));
    EXPECT_EQ(preferences.timerSound(), NotificationSound::submarine);
    choose(sound, QStringLiteral("Без звука"));
    EXPECT_EQ(preferences.timerSound(), NotificationSound::none);
    EXPECT_EQ(played,
              (QList<NotificationSound>{NotificationSound::submarine, NotificationSound::none}));

    // The access note shows only for a module that needs access.
    preferences.set(NotchModule::notifications, true);
    // Of these states, only needsAccess shows the note. unavailable stays hidden even though it
    // carries a reason.
    const struct {
        State state;
        bool note;
    } rows[] = {{State::idle(), false},
                {State::running(), false},
                {State::limited(), false},
                {State::unavailable(QStringLiteral("x")), false},
                {State::needsAccess(), true}};
    for (const auto& row : rows) {
        harness.model.setNotificationState(row.state);
        EXPECT_EQ(modules->accessNote()->isVisible(), row.note);
    }
    // Turning the module off hides the note even though the last state set in the loop was
    // needsAccess.
    preferences.set(NotchModule::notifications, false);
    EXPECT_FALSE(modules->accessNote()->isVisible());
}

TEST_F(SectionsTest, StandbyDelaysAreSpelledAndGreyedWhileOff) {
    auto* standby = open<StandbySection>(SettingsTab::standby);
    QComboBox* picker = standby->delayRow()->picker();
    // One entry per StandbyPreferences::allowedDelays value, in that order, each spelled with
    // Format::spelled.
    ASSERT_EQ(picker->count(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(picker->itemText(i), Format::spelled(StandbyPreferences::allowedDelays[i]));
    }
    // Item data holds the delay as a number, 180 by default. It uses the same unit as
    // preferences.standby().delay, which becomes 600 after choosing Format::spelled(600).
    EXPECT_EQ(picker->currentData().toDouble(), 180);
    choose(picker, Format::spelled(600));
    EXPECT_EQ(preferences.standby().delay, 600);

    // Disabling standby greys the delay picker and the lock switch but keeps 600 selected.
    standby->enabledRow()->toggleSwitch()->click();
    EXPECT_FALSE(preferences.standby().isEnabled);
    EXPECT_FALSE(picker->isEnabled());
    EXPECT_FALSE(standby->lockRow()->toggleSwitch()->isEnabled());
    EXPECT_EQ(picker->currentData().toDouble(), 600);
    // The show-now button still works while standby is off.
    standby->showNowButton()->click();
    EXPECT_EQ(calls, QStringList{QStringLiteral("standby")});
}

TEST_F(SectionsTest, NotificationsAccessRowPerState) {
    auto* section = open<NotificationsSection>(SettingsTab::notifications);
    preferences.set(NotchModule::notifications, true);
    // grantedBefore writes NotificationService::accessKey into the defaults, so access never given
    // and access lost are both covered. Both rows expect the warning symbol and the grant button.
    // An empty text means the row's text is not checked.
    const struct {
        const char* name;
        State state;
        bool moduleOn;
        bool grantedBefore;
        QString symbol;
        QString text;
        bool button;
    } rows[] = {
        {"idle", State::idle(), true, false, QStringLiteral("moon.zzz"),
         QStringLiteral("Модуль ещё не запустился."), false},
        {"off", State::idle(), false, false, QStringLiteral("moon.zzz"),
         QStringLiteral("Модуль выключен во вкладке «Модули»."), false},
        {"running",
         State::running(),
         true,
         false,
         QStringLiteral("checkmark.circle.fill"),
         {},
         false},
        {"needs access",
         State::needsAccess(),
         true,
         false,
         QStringLiteral("exclamationmark.triangle.fill"),
         {},
         true},
        {"lost access",
         State::needsAccess(),
         true,
         true,
         QStringLiteral("exclamationmark.triangle.fill"),
         {},
         true},
        {"unavailable",
         State::unavailable(QStringLiteral("<i>база</i>")),
         true,
         false,
         QStringLiteral("xmark.circle.fill"),
         {},
         false},
    };
    for (const auto& row : rows) {
        preferences.set(NotchModule::notifications, row.moduleOn);
        // The defaults and the module switch are set before the state, so the row reads them when
        // the state arrives.
        harness.defaults.setValue(NotificationService::accessKey, row.grantedBefore);
        harness.model.setNotificationState(row.state);
        // A state that did not change still reads the module switch.
        harness.model.setNotificationState(State::running());
        harness.model.setNotificationState(row.state);
        EXPECT_EQ(section->accessRow()->symbol(), row.symbol) << row.name;
        if (!row.text.isEmpty()) {
            EXPECT_EQ(section->accessRow()->text(), row.text) << row.name;
        }
        EXPECT_EQ(section->grantButton()->isVisible(), row.button) << row.name;
    }
    // The loop ends on the unavailable row, so its reason with markup ends the text and is shown
    // as plain text.
    EXPECT_TRUE(section->accessRow()->text().endsWith(QStringLiteral("<i>база</i>")));
    EXPECT_EQ(section->accessRow()->label()->textFormat(), Qt::PlainText);
    // The grant button is clicked while needsAccess makes it visible, and it records exactly one
    // access call.
    harness.model.setNotificationState(State::needsAccess());
    section->grantButton()->click();
    EXPECT_EQ(calls, QStringList{QStringLiteral("access")});
}

TEST_F(SectionsTest, NotificationsFocusShortcutsAndFields) {
    auto* section = open<NotificationsSection>(SettingsTab::notifications);
    harness.model.setNotificationState(State::idle());
    // The focus-hold row appears only with onlyInNotch on and the module not running. Here it is
    // hidden at idle with the option off, shown at idle with it on, and hidden again once running.
    EXPECT_FALSE(section->focusHoldRow()->isVisible());
    section->onlyInNotchRow()->toggleSwitch()->click();
    EXPECT_TRUE(harness.model.notificationPreferences().onlyInNotch);
    EXPECT_TRUE(section->focusHoldRow()->isVisible());
    harness.model.setNotificationState(State::running());
    EXPECT_FALSE(section->focusHoldRow()->isVisible());

    // Missing shortcuts show the warning and an install button. Pressing check switches the symbol
    // to the hourglass and hides install until the model reports the shortcuts installed.
    harness.model.setFocusShortcutsInstalled(false);
    EXPECT_EQ(section->shortcutsState()->symbol(), QStringLiteral("exclamationmark.triangle.fill"));
    EXPECT_TRUE(section->installButton()->isVisible());
    section->installButton()->click();
    EXPECT_EQ(calls, QStringList{QStringLiteral("install")});
    section->checkButton()->click();
    EXPECT_EQ(section->shortcutsState()->symbol(), QStringLiteral("hourglass"));
    EXPECT_FALSE(section->installButton()->isVisible());
    harness.model.setFocusShortcutsInstalled(true);
    EXPECT_EQ(section->shortcutsState()->text(), QStringLiteral("Обе команды на месте."));

    // Every keystroke is stored; the field keeps its cursor.
    QLineEdit* on = section->onField();
    on->setFocus();
    on->selectAll();
    // Select-all then backspace stores an empty string at once, so storing does not wait for the
    // field to lose focus.
    QTest::keyClick(on, Qt::Key_Backspace);
    EXPECT_EQ(harness.model.notificationPreferences().focusShortcuts.on, QString());
    QTest::keyClicks(on, QStringLiteral("Focus"));
    EXPECT_EQ(harness.model.notificationPreferences().focusShortcuts.on, QStringLiteral("Focus"));
    // Typing at position 1 turns Focus into Fxocus and leaves the cursor at 2. Writing each
    // keystroke to the model therefore does not move the cursor back.
    on->setCursorPosition(1);
    QTest::keyClicks(on, QStringLiteral("x"));
    EXPECT_EQ(harness.model.notificationPreferences().focusShortcuts.on, QStringLiteral("Fxocus"));
    EXPECT_EQ(on->cursorPosition(), 2);
}

TEST_F(SectionsTest, NotificationsSendersFollowTheFilter) {
    auto* section = open<NotificationsSection>(SettingsTab::notifications);
    EXPECT_EQ(section->listTitle()->text(), QStringLiteral("Кого не показывать"));
    // Before any sender is known, the card already holds a label.
    EXPECT_NE(section->sendersCard()->findChild<QLabel*>(), nullptr);

    // A markup name followed by 500 more characters checks three things on one title: it is plain
    // text, it is cut to NotificationsSection::nameLimit, and it keeps its start.
    const QString longName = QStringLiteral("<b>Мессенджер</b>") + QString(500, QChar(0x044F));
    harness.model.setNotificationSenders(
        {{QStringLiteral("org.example.chat"), longName, 10},
         {QStringLiteral("org.example.mail"), QStringLiteral("Почта"), 20}});
    SettingsRow* chat = section->senderRow(QStringLiteral("org.example.chat"));
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(chat->text()->titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_LE(chat->text()->title().size(), NotificationsSection::nameLimit);
    EXPECT_TRUE(chat->text()->title().startsWith(QStringLiteral("<b>Мессенджер</b>")));
    // A sender not in muted starts checked under the default filter, and clicking it adds it to
    // muted.
    EXPECT_TRUE(chat->toggleSwitch()->isChecked());
    chat->toggleSwitch()->click();
    EXPECT_TRUE(
        harness.model.notificationPreferences().muted.contains(QStringLiteral("org.example.chat")));

    // The other filter retitles the list and shows chat unchecked even though it was muted. Going
    // back, chat is still unchecked, so the mute survived the switch.
    choose(section->filterRow()->picker(), QStringLiteral("Только избранные"));
    EXPECT_EQ(section->listTitle()->text(), QStringLiteral("Кого показывать"));
    EXPECT_FALSE(chat->toggleSwitch()->isChecked());
    choose(section->filterRow()->picker(), QStringLiteral("Все, кроме выключенных"));
    EXPECT_FALSE(chat->toggleSwitch()->isChecked()) << "still muted";

    // The notification sound is stored without being previewed, unlike the timer sound in the
    // modules test.
    choose(section->soundRow()->picker(), QStringLiteral("Pop"));
    EXPECT_EQ(harness.model.notificationPreferences().sound, NotificationSound::pop);
    EXPECT_TRUE(played.isEmpty()) << "the notification sound is not previewed";
}

TEST(VoiceCard, PresentationPerStatus) {
    // Each status maps to a symbol, a title, an ordered list of actions, and a progress value only
    // while downloading. For offline failures, true as the second argument gives resume and
    // remove, and false gives only retry. incomplete gives redownload and remove, and removeFailed
    // gives only remove.
    const struct {
        const char* name;
        Status status;
        QString symbol;
        QString title;
        QList<Action> actions;
        bool progress;
    } rows[] = {
        {"absent",
         Status::absent(),
         QStringLiteral("arrow.down.circle"),
         QStringLiteral("Модель не скачана"),
         {Action::download},
         false},
        {"downloading",
         Status::downloading(0.42),
         QStringLiteral("arrow.down.circle"),
         QStringLiteral("Скачиваем модель"),
         {Action::cancel},
         true},
        {"ready",
         Status::ready(),
         QStringLiteral("checkmark.circle.fill"),
         QStringLiteral("Модель на месте"),
         {Action::remove},
         false},
        {"partial",
         Status::partial(),
         QStringLiteral("exclamationmark.triangle.fill"),
         QStringLiteral("Модель скачана не до конца"),
         {Action::resume, Action::remove},
         false},
        {"off",
         Status::off(),
         QStringLiteral("circle.dashed"),
         QStringLiteral("Диктовка выключена"),
         {},
         false},
        {"unsupported",
         Status::unsupported(),
         QStringLiteral("xmark.circle.fill"),
         QStringLiteral("Распознавание на этом компьютере недоступно"),
         {},
         false},
        {"incomplete",
         Status::failed(ModelDownloadError::incomplete, false),
         QStringLiteral("exclamationmark.triangle.fill"),
         QStringLiteral("Модель не скачалась"),
         {Action::redownload, Action::remove},
         false},
        {"offline on disk",
         Status::failed(ModelDownloadError::offline, true),
         QStringLiteral("exclamationmark.triangle.fill"),
         QStringLiteral("Модель не скачалась"),
         {Action::resume, Action::remove},
         false},
        {"offline nothing",
         Status::failed(ModelDownloadError::offline, false),
         QStringLiteral("exclamationmark.triangle.fill"),
         QStringLiteral("Модель не скачалась"),
         {Action::retry},
         false},
        {"remove failed",
         Status::failed(ModelDownloadError::removeFailed, true),
         QStringLiteral("exclamationmark.triangle.fill"),
         QStringLiteral("Модель не удалилась"),
         {Action::remove},
         false},
    };
    for (const auto& row : rows) {
        // The second argument feeds the size text in detail, which the rows do not check. Only its
        // largest value is tried below.
        const ModelCard::Presentation card = ModelCard::presentation(row.status, 1000);
        EXPECT_EQ(card.symbol, row.symbol) << row.name;
        EXPECT_EQ(card.title, row.title) << row.name;
        EXPECT_EQ(card.actions, row.actions) << row.name;
        EXPECT_EQ(card.progress.has_value(), row.progress) << row.name;
    }
    // The largest counts do not overflow the size text.
    EXPECT_FALSE(
        ModelCard::presentation(Status::absent(), std::numeric_limits<std::uint64_t>::max())
            .detail.isEmpty());
}

TEST(VoiceCard, ProgressIsLimitedBeforeTheBar) {
    // progressValue scales a fraction to 0–1000: 0.42 gives 420, 1.7 is clamped to 1000, and
    // negatives give 0. Both infinities and NaN give 0, so +infinity does not become 1000. For the
    // same fractions, presentation's progress stays finite and within [0, 1].
    const struct {
        double fraction;
        int value;
    } rows[] = {{0.42, 420},
                {0, 0},
                {1, 1000},
                {1.7, 1000},
                {-0.3, 0},
                {std::numeric_limits<double>::infinity(), 0},
                {-std::numeric_limits<double>::infinity(), 0},
                {std::nan(""), 0}};
    for (const auto& row : rows) {
        EXPECT_EQ(VoiceSection::progressValue(row.fraction), row.value) << row.fraction;
        const ModelCard::Presentation card =
            ModelCard::presentation(Status::downloading(row.fraction), 1);
        ASSERT_TRUE(card.progress.has_value());
        EXPECT_TRUE(std::isfinite(*card.progress));
        EXPECT_GE(*card.progress, 0);
        EXPECT_LE(*card.progress, 1);
    }
}

// The download button's text reads on the fill the button is drawn with, in both looks: the
// one step that makes dictation work.
TEST_F(SectionsTest, DownloadButtonTextReadsOnItsFill) {
    // AppStyle::install changes the style and palette for the whole application, so both are saved
    // first. They are put back at the end, together with a dark system and the black theme.
    const QString formerStyle = QApplication::style()->name();
    const QPalette formerPalette = QApplication::palette();
    AppStyle::install(*qApp);
    // With the system theme, setSystemIsDark alone decides the look, so the loop tries dark and
    // light.
    Appearance::shared().setTheme(NotchTheme::system);
    harness.model.setVoiceModel(Status::absent());
    for (const bool dark : {true, false}) {
        Appearance::shared().setSystemIsDark(dark);
        auto* voice = open<VoiceSection>(SettingsTab::voice);
        ASSERT_EQ(voice->modelButtons().size(), 1);
        QPushButton* download = voice->modelButtons().first();
        const QImage image = download->grab().toImage();
        // The fill beside the text, clear of the rounded corners and the outline.
        const QColor fill = image.pixelColor(image.width() / 2, 3 * image.devicePixelRatio());
        const QColor text = download->palette().color(QPalette::ButtonText);
        // The button's ButtonText colour must reach Palette::legibleContrast against the sampled
        // fill. Both colours are printed on failure.
        EXPECT_GE(Palette::contrast(text, fill), Palette::legibleContrast)
            << (dark ? "dark: " : "light: ") << text.name().toStdString() << " on "
            << fill.name().toStdString();
        EXPECT_TRUE(
            test::saveSnapshot(test::render(*shown, AppStyle::palette().color(QPalette::Window)),
                               dark ? QStringLiteral("settings-voice-download-dark")
                                    : QStringLiteral("settings-voice-download-light")));
    }
    QApplication::setStyle(QStyleFactory::create(formerStyle));
    QApplication::setPalette(formerPalette);
    Appearance::shared().setSystemIsDark(true);
    Appearance::shared().setTheme(NotchTheme::black);
}

TEST_F(SectionsTest, VoiceModelButtonsAndConfirmations) {
    QList<Action> performed;
    // The handler records each requested action instead of performing it, so the test sees exactly
    // what each click asked for.
    harness.model.voiceModelHandler = [&](Action action) { performed << action; };
    harness.model.setVoiceModel(Status::absent());
    auto* voice = open<VoiceSection>(SettingsTab::voice);
    EXPECT_EQ(titles(voice->modelButtons()), QStringList{QStringLiteral("Скачать")});
    EXPECT_FALSE(voice->progressBar()->isVisible());
    voice->modelButtons().first()->click();
    EXPECT_EQ(performed, QList<Action>{Action::download});

    harness.model.setVoiceModel(Status::downloading(0.42));
    EXPECT_TRUE(voice->progressBar()->isVisible());
    // Downloading at 0.42 gives 420 through progressValue's 0–1000 scale, with cancel as the only
    // button.
    EXPECT_EQ(voice->progressBar()->value(), 420);
    EXPECT_EQ(titles(voice->modelButtons()), QStringList{QStringLiteral("Отменить")});
    // A NaN fraction shows an empty bar rather than an undefined value.
    harness.model.setVoiceModel(Status::downloading(std::nan("")));
    EXPECT_EQ(voice->progressBar()->value(), 0);

    harness.model.setVoiceModel(Status::off());
    EXPECT_TRUE(voice->modelButtons().isEmpty());

    // Removal waits for the dialog.
    harness.model.setVoiceModel(Status::ready());
    performed.clear();
    // For a ready model the only button is remove, and it opens a confirmation instead of acting.
    voice->modelButtons().first()->click();
    ASSERT_TRUE(shown->confirmingModelRemove());
    // The dialog and the card's detail quote the same size, 670'000'000 bytes as formatted by
    // Format::fileBytes.
    EXPECT_TRUE(shown->dialog()->informativeText().contains(Format::fileBytes(670'000'000)));
    EXPECT_TRUE(voice->detail()->text().contains(Format::fileBytes(670'000'000)));
    answer(shown->dialog(), QMessageBox::RejectRole);
    EXPECT_TRUE(performed.isEmpty());
    // After a rejection, a second click opens a new confirmation. The destructive answer then
    // performs remove exactly once.
    voice->modelButtons().first()->click();
    answer(shown->dialog(), QMessageBox::DestructiveRole);
    EXPECT_EQ(performed, QList<Action>{Action::remove});
}

TEST_F(SectionsTest, VoiceHistoryAndKeys) {
    int cleared = 0;
    harness.model.dictationClearHandler = [&] { ++cleared; };
    auto* voice = open<VoiceSection>(SettingsTab::voice);
    EXPECT_FALSE(voice->clearButton()->isEnabled());
    EXPECT_TRUE(voice->historyRow()->text()->summary().startsWith(QStringLiteral("Пока пусто")));

    harness.model.setDictation({{QUuid::createUuid(), QStringLiteral("привет"), 1, {}},
                                {QUuid::createUuid(), QStringLiteral("abc"), 2, {}}});
    EXPECT_TRUE(voice->clearButton()->isEnabled());
    // 15 matches the UTF-8 length of the two texts: 12 bytes for the six Cyrillic letters plus 3
    // for abc, not their 9 characters.
    EXPECT_EQ(VoiceSection::totalBytes(harness.model.dictation()), 15);
    EXPECT_EQ(voice->historyRow()->text()->summary(),
              QStringLiteral("Хранится на этом компьютере и занимает %1. Наружу не уходит.")
                  .arg(Format::bytes(15)));
    voice->clearButton()->click();
    // Clearing asks first. The destructive answer calls the handler once, empties the model's
    // dictation and disables the button again.
    ASSERT_TRUE(shown->confirmingDictationClear());
    answer(shown->dialog(), QMessageBox::DestructiveRole);
    EXPECT_EQ(cleared, 1);
    EXPECT_TRUE(harness.model.dictation().isEmpty());
    EXPECT_FALSE(voice->clearButton()->isEnabled());

    // "Изменить" leads to the navigation section.
    qobject_cast<QPushButton*>(voice->hotKeyRow()->control())->click();
    // The tab changes after the click returns rather than during it, so the check polls with
    // waitFor.
    EXPECT_TRUE(waitFor([&] { return shown->tab() == SettingsTab::navigation; }));
}

TEST_F(SectionsTest, AboutUpdatesCardOnlyWithTheClosures) {
    {
        // With neither actions closure set, the about section builds no updates card at all.
        auto* about = open<AboutSection>(SettingsTab::about);
        EXPECT_EQ(about->updatesCard(), nullptr);
    }
    int checks = 0;
    actions.checkForUpdates = [&] { ++checks; };
    {
        // Each block opens a fresh view after changing `actions`, because the card and its rows
        // are decided when the section is built. checkForUpdates alone gives the card and its
        // button, but no automatic row.
        auto* about = open<AboutSection>(SettingsTab::about);
        ASSERT_NE(about->updatesCard(), nullptr);
        EXPECT_EQ(about->automaticRow(), nullptr);
        about->updatesCard()->findChild<QPushButton*>()->click();
        EXPECT_EQ(checks, 1);
    }
    bool automatic = false;
    // The Binding pairs a getter and a setter. Clicking the row's switch calls the setter with
    // true, starting from the getter's false.
    actions.automaticUpdates =
        SettingsActions::Binding{[&] { return automatic; }, [&](bool on) { automatic = on; }};
    auto* about = open<AboutSection>(SettingsTab::about);
    ASSERT_NE(about->automaticRow(), nullptr);
    about->automaticRow()->toggleSwitch()->click();
    EXPECT_TRUE(automatic);
}

// The version card shows the program's icon and says what the program is in the about box's
// words.
TEST_F(SectionsTest, AboutShowsTheIconAndTheOneDescription) {
    auto* about = open<AboutSection>(SettingsTab::about);
    ASSERT_NE(about->icon(), nullptr);
    const QPixmap icon = about->icon()->pixmap();
    ASSERT_FALSE(icon.isNull());
    // deviceIndependentSize divides out the pixmap's device pixel ratio, so the check holds on
    // high-density screens too.
    EXPECT_EQ(icon.deviceIndependentSize().toSize(),
              QSize(AboutSection::iconSize, AboutSection::iconSize));
    EXPECT_TRUE(about->icon()->isVisibleTo(about));
    QStringList texts;
    for (const QLabel* label : about->findChildren<QLabel*>()) {
        texts << label->text();
    }
    // The description must appear verbatim as one label's text.
    EXPECT_TRUE(texts.contains(AboutSection::description()));
}

TEST_F(SectionsTest, AboutAvailabilityArrivesFromTheProbe) {
    auto* about = open<AboutSection>(SettingsTab::about);
    // Availability is filled in after the section opens, so the test polls until it is non-empty.
    ASSERT_TRUE(waitFor([&] { return !about->availability().isEmpty(); }));
    EXPECT_EQ(about->availability(), rows);
}

// The live probe over this machine's stand-ins: the back-end libraries beside the test program
// and a sysfs tree of the test's own, read on the probe's worker as the program reads them.
TEST_F(SectionsTest, AboutAvailabilityFromTheLiveProbeFollowsTheMachine) {
    // Uses the availability probe built by SettingsEnvironment::live over the harness defaults
    // instead of the fixture's.
    environment.availability = SettingsEnvironment::live(harness.defaults).availability;
    struct Case {
        const char* name;
        std::function<void(SysfsTree&)> machine;
        QList<bool> available;
    };
    // The test's system bus has no Bluetooth daemon: no adapter, so Bluetooth is never ticked.
    const Case cases[] = {
        {"laptop", [](SysfsTree& tree) { tree.laptop(); }, {true, true, false, true}},
        {"desktop without lights", [](SysfsTree&) {}, {false, false, false, true}},
        {"backlight without a keyboard light",
         [](SysfsTree& tree) {
             // Each value ends in a newline, as text read from sysfs files does.
             tree.light(QStringLiteral("backlight"), QStringLiteral("intel_backlight"),
                        QStringLiteral("500\n"), QStringLiteral("1000\n"), QStringLiteral("raw\n"));
         },
         {true, false, false, true}},
        {"keyboard light only",
         [](SysfsTree& tree) {
             tree.light(QStringLiteral("leds"), QStringLiteral("tpacpi::kbd_backlight"),
                        QStringLiteral("1\n"), QStringLiteral("2\n"));
         },
         {false, true, false, true}},
        {"keyboard light that reads no level",
         [](SysfsTree& tree) {
             tree.light(QStringLiteral("backlight"), QStringLiteral("acpi_video0"),
                        QStringLiteral("3\n"), QStringLiteral("10\n"),
                        QStringLiteral("firmware\n"));
             tree.light(QStringLiteral("leds"), QStringLiteral("tpacpi::kbd_backlight"),
                        QStringLiteral("dim\n"), QStringLiteral("2\n"));
         },
         {true, false, false, true}},
    };
    for (const Case& c : cases) {
        // A new tree per case, destroyed at the end of the iteration, so each probe sees only that
        // case's lights.
        SysfsTree tree;
        c.machine(tree);
        // The section is reopened per case so the probe runs again over the new tree.
        auto* about = open<AboutSection>(SettingsTab::about);
        ASSERT_TRUE(waitFor([&] { return !about->availability().isEmpty(); })) << c.name;
        QStringList titles;
        QList<bool> available;
        for (const PrivateAPI::Row& row : about->availability()) {
            titles << row.title;
            available << row.available;
        }
        EXPECT_EQ(
            titles,
            (QStringList{QStringLiteral("Яркость экрана"), QStringLiteral("Подсветка клавиатуры"),
                         QStringLiteral("Bluetooth"), QStringLiteral("Блокировка экрана")}))
            << c.name;
        EXPECT_EQ(available, c.available) << c.name;
    }
}

TEST(AboutLinks, OnlyWebAddressesAreLinks) {
    const struct {
        QString address;
        bool link;
    } rows[] = {
        {QStringLiteral("https://example.org/model"), true},
        {QStringLiteral("http://example.org"), true},
        {QStringLiteral("HTTPS://Example.org/x"), true},
        {QStringLiteral("file:///etc/passwd"), false},
        {QStringLiteral("javascript:alert(1)"), false},
        {QStringLiteral("ftp://example.org"), false},
        {QStringLiteral("https://"), false},
        {QStringLiteral("not a url"), false},
        {QString(), false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(AboutSection::link(row.address).has_value(), row.link)
            << row.address.toStdString();
    }
}

// Every section, Russian and English, dark and light, rendered for a person to look at.
TEST_F(SectionsTest, Snapshots) {
    // Senders, missing shortcuts, needsAccess and one dictation entry fill the cards, so the
    // images show populated sections.
    harness.model.setNotificationSenders(
        {{QStringLiteral("org.example.chat"), QStringLiteral("Чат"), 10},
         {QStringLiteral("org.example.mail"), QStringLiteral("Почта"), 20}});
    harness.model.setFocusShortcutsInstalled(false);
    harness.model.setNotificationState(State::needsAccess());
    harness.model.setDictation({{QUuid::createUuid(), QStringLiteral("привет"), 1, {}}});
    const struct {
        SettingsTab tab;
        const char* name;
        Status model;
    } tabs[] = {
        {SettingsTab::general, "general", Status::off()},
        {SettingsTab::appearance, "appearance", Status::off()},
        {SettingsTab::navigation, "navigation", Status::off()},
        {SettingsTab::modules, "modules", Status::off()},
        {SettingsTab::notifications, "notifications", Status::off()},
        {SettingsTab::voice, "voice", Status::ready()},
        {SettingsTab::voice, "voice-downloading", Status::downloading(0.42)},
        {SettingsTab::voice, "voice-failed", Status::failed(ModelDownloadError::offline, true)},
        {SettingsTab::voice, "voice-unsupported", Status::unsupported()},
        {SettingsTab::standby, "standby", Status::off()},
        {SettingsTab::about, "about", Status::off()},
    };
    for (const auto language : {L10n::Language::russian, L10n::Language::english}) {
        L10n::setLanguage(language);
        for (const bool dark : {true, false}) {
            // The dark images use the black theme. The light ones use the system theme with a
            // light system.
            Appearance::shared().setTheme(dark ? NotchTheme::black : NotchTheme::system);
            Appearance::shared().setSystemIsDark(dark);
            for (const auto& tab : tabs) {
                harness.model.setVoiceModel(tab.model);
                // A new chromed window per image, with zero margins so the view fills it.
                QWidget window;
                WindowChrome::apply(&window);
                auto* layout = new QVBoxLayout(&window);
                layout->setContentsMargins(0, 0, 0, 0);
                auto* settings =
                    new SettingsView(harness.model, preferences, actions, environment, tab.tab);
                layout->addWidget(settings);
                window.resize(660, 480);
                window.show();
                // The about section is rendered only after the probe's rows arrive, so its
                // availability list is not empty in the image.
                if (tab.tab == SettingsTab::about) {
                    auto* about = qobject_cast<AboutSection*>(settings->section());
                    ASSERT_TRUE(waitFor([&] { return !about->availability().isEmpty(); }));
                }
                QCoreApplication::processEvents();
                // The whole section, not only what fits the window.
                const int height = std::max(480, settings->section()->sizeHint().height() + 48);
                window.resize(660, height);
                QCoreApplication::processEvents();
                const QString name =
                    QStringLiteral("settings-%1-%2-%3")
                        .arg(QLatin1String(tab.name),
                             language == L10n::Language::russian ? QStringLiteral("ru")
                                                                 : QStringLiteral("en"),
                             dark ? QStringLiteral("dark") : QStringLiteral("light"));
                // Rendered over Palette::panel at scale 1 and saved under a name built from the
                // section, the language and the look.
                EXPECT_TRUE(saveSnapshot(render(window, Palette::panel(), 1), name));
            }
        }
    }
    // Russian is set again because the other tests in this file expect Russian texts.
    L10n::setLanguage(L10n::Language::russian);
}

} // namespace
