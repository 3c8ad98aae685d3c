/*
 * Tests the setup checklist, which turns an Input of module switches, permissions and states into
 * eight SetupItems, one for each SetupStep, each with a status and a localized detail. allGood
 * builds the input in which every step is done. Each rule case changes one or two fields of that
 * input, then checks the status of one step, its detail where one is given, and the pending count.
 * The text test checks every title, summary and detail, in Russian and in English, against the
 * platform word list. Tests that switch the language set Russian back at their end, because the
 * other tests compare Russian texts.
 */
#include "NotchCore/Setup/SetupChecklist.h"
#include "NotchCore/Support/L10n.h"
#include "PlatformWords.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace quillmere;
using S = SetupStatus;
using Input = SetupChecklist::Input;

namespace {

// Everything on and granted: every step done.
Input allGood() {
    // Fields left unset here (limited, need access, unavailable, waiting, notch-only, conflict,
    // approval) keep their defaults. Every optional field gets a value, so a rule case can reset()
    // one to turn a known answer into an unknown one.
    Input in;
    in.notificationsEnabled = true;
    in.notificationsRunning = true;
    in.controlEnabled = true;
    in.focusInstalled = true;
    in.calendarEnabled = true;
    in.calendarGranted = true;
    in.plannerEnabled = true;
    in.remindersGranted = true;
    in.voiceEnabled = true;
    in.microphoneGranted = true;
    in.accessibilityTrusted = true;
    in.hotKey = QStringLiteral("Ctrl+Alt+Space");
    in.launchAtLogin = true;
    return in;
}

// The step's enum value is used as the list index. That works only while items come in the order
// of allCases, which the next test checks.
SetupItem item(const Input& in, SetupStep step) {
    return SetupChecklist::items(in).at(static_cast<int>(step));
}

} // namespace

TEST(SetupChecklist, EightItemsInStepOrder) {
    const auto items = SetupChecklist::items(allGood());
    // One item for each SetupStep, with none skipped when a module is on.
    ASSERT_EQ(items.size(), 8);
    for (int i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].step, allCases<SetupStep>()[i]);
        EXPECT_EQ(items[i].status, S::done) << id(items[i].step).toStdString();
        EXPECT_EQ(items[i].id(), id(items[i].step));
    }
    EXPECT_TRUE(SetupChecklist::isComplete(allGood()));
    EXPECT_EQ(item(allGood(), SetupStep::hotKey).detail,
              QStringLiteral("Панель открывается сочетанием Ctrl+Alt+Space."));
}

TEST(SetupChecklist, EverythingOff) {
    // A default Input gives off for the six required steps and optional for hot key and launch.
    // Since neither status is action, pending is 0 and the checklist counts as complete.
    const Input in; // all modules off, no hot key, launch at login off
    const QList<S> expected{S::off, S::off, S::off,      S::off,
                            S::off, S::off, S::optional, S::optional};
    QList<S> statuses;
    for (const auto& i : SetupChecklist::items(in)) {
        statuses << i.status;
    }
    EXPECT_EQ(statuses, expected);
    EXPECT_EQ(SetupChecklist::pending(in), 0);
    EXPECT_TRUE(SetupChecklist::isComplete(in));
    EXPECT_EQ(item(in, SetupStep::calendar).detail,
              QStringLiteral("Модуль выключен во вкладке «Модули»."));
    EXPECT_EQ(item(in, SetupStep::microphone).detail,
              QStringLiteral("Диктовка выключена — разрешение ей не нужно."));
}

namespace {

// A null detailKeyText means the case checks only the status, not the detail.
struct RuleCase {
    const char* name;
    std::function<void(Input&)> change;
    SetupStep step;
    S status;
    const char* detailKeyText; // the Russian text expected
};

// Built once and shared by the rules test and the language test. Each change is applied to a fresh
// allGood input.
const std::vector<RuleCase>& ruleCases() {
    static const std::vector<RuleCase> cases{
        {"notifications limited",
         [](Input& i) {
             i.notificationsRunning = false;
             i.notificationsLimited = true;
         },
         SetupStep::notifications, S::optional, nullptr},
        {"notifications need access",
         [](Input& i) {
             i.notificationsRunning = false;
             i.notificationsNeedAccess = true;
         },
         SetupStep::notifications, S::action,
         "База уведомлений не читается: проверьте права на папку Notifications в папке сеанса "
         "Quillmere и запустите приложение заново."},
        {"notifications access lost",
         [](Input& i) {
             // This differs from the previous case only by AccessWasGranted, so losing access that
             // was once given still needs action.
             i.notificationsRunning = false;
             i.notificationsNeedAccess = true;
             i.notificationsAccessWasGranted = true;
         },
         SetupStep::notifications, S::action, nullptr},
        {"running wins over needing access", [](Input& i) { i.notificationsNeedAccess = true; },
         SetupStep::notifications, S::done, nullptr},
        {"notifications unknown", [](Input& i) { i.notificationsRunning = false; },
         SetupStep::notifications, S::checking, "Проверяем…"},
        // The mirror cannot run (no recorder program, say): nothing more is being checked.
        {"notifications unavailable",
         [](Input& i) {
             i.notificationsRunning = false;
             i.notificationsUnavailable =
                 QStringLiteral("Модуль недоступен: базы уведомлений нет на этой системе");
         },
         SetupStep::notifications, S::action,
         "Модуль недоступен: базы уведомлений нет на этой системе"},
        {"notifications waiting to be written",
         [](Input& i) {
             i.notificationsRunning = false;
             i.notificationsWaiting = QStringLiteral("Уведомления ждут записи (3): диск полон.");
         },
         SetupStep::notifications, S::optional, "Уведомления ждут записи (3): диск полон."},
        {"focus unknown", [](Input& i) { i.focusInstalled.reset(); }, SetupStep::focus, S::checking,
         "Проверяем…"},
        {"focus missing, control only",
         [](Input& i) {
             // With notifications off, only the control tile needs the commands, so a missing
             // install stays optional. Adding onlyInNotch in the next case makes it action.
             i.notificationsEnabled = false;
             i.focusInstalled = false;
         },
         SetupStep::focus, S::optional,
         "Команд нет: без них не сработают плитка «Фокус» на странице «Контроль» и режим «только "
         "в вырезе»."},
        {"focus missing with notch-only mode",
         [](Input& i) {
             i.focusInstalled = false;
             i.onlyInNotch = true;
         },
         SetupStep::focus, S::action, nullptr},
        {"focus missing, notifications only",
         [](Input& i) {
             i.controlEnabled = false;
             i.focusInstalled = false;
         },
         SetupStep::focus, S::optional, "Команд нет. Они нужны только режиму «только в вырезе»."},
        {"calendar off, planner on",
         [](Input& i) {
             // In the all-off test, calendar off gives off. Here the planner stays on, so the same
             // switch expects action.
             i.calendarEnabled = false;
             i.calendarGranted = false;
         },
         SetupStep::calendar, S::action, nullptr},
        // No folder yet: nothing will ask, so the user has to make one.
        {"calendar folder missing", [](Input& i) { i.calendarGranted.reset(); },
         SetupStep::calendar, S::action,
         "Папки с календарями нет. Заведите календарь в своей программе календаря (khal, "
         "vdirsyncer) в ~/.calendars или впишите свою папку в ключ calendar.folder файла "
         "~/.config/Quillmere/Quillmere.ini, затем нажмите «Проверить снова»."},
        {"calendar folder unreadable", [](Input& i) { i.calendarGranted = false; },
         SetupStep::calendar, S::action,
         "Папка с календарями есть, но не читается: проверьте права на неё."},
        {"task folder missing", [](Input& i) { i.remindersGranted.reset(); }, SetupStep::reminders,
         S::action, nullptr},
        {"reminders need the planner", [](Input& i) { i.plannerEnabled = false; },
         SetupStep::reminders, S::off, nullptr},
        {"reminders denied", [](Input& i) { i.remindersGranted = false; }, SetupStep::reminders,
         S::action, nullptr},
        {"microphone not asked yet", [](Input& i) { i.microphoneGranted.reset(); },
         SetupStep::microphone, S::optional, "Разрешение система спросит при первой диктовке."},
        {"microphone denied", [](Input& i) { i.microphoneGranted = false; }, SetupStep::microphone,
         S::action, nullptr},
        {"not trusted", [](Input& i) { i.accessibilityTrusted = false; }, SetupStep::accessibility,
         S::optional, nullptr},
        {"a conflict wins over a set key", [](Input& i) { i.hotKeyConflict = true; },
         SetupStep::hotKey, S::action, "Сочетание занято другим приложением — выберите другое."},
        {"no hot key", [](Input& i) { i.hotKey.reset(); }, SetupStep::hotKey, S::optional,
         "Не задана: панель открывается наведением на вырез."},
        {"approval wins over the switch", [](Input& i) { i.launchNeedsApproval = true; },
         SetupStep::launch, S::action, "Рабочий стол ждёт подтверждения запуска при входе."},
        {"launch off", [](Input& i) { i.launchAtLogin = false; }, SetupStep::launch, S::optional,
         nullptr},
    };
    return cases;
}

} // namespace

// Every case starts again from allGood, so any status in a case comes from its own change alone.
TEST(SetupChecklist, EachStepsRules) {
    for (const RuleCase& c : ruleCases()) {
        Input in = allGood();
        c.change(in);
        const SetupItem got = item(in, c.step);
        EXPECT_EQ(got.status, c.status) << c.name;
        if (c.detailKeyText) {
            EXPECT_EQ(got.detail, QString::fromUtf8(c.detailKeyText)) << c.name;
        }
        // The pending count must be exactly 1 for an action case and 0 otherwise. A change that
        // pushed a second step into action would fail here even if its own step were right.
        EXPECT_EQ(SetupChecklist::pending(in), c.status == S::action ? 1 : 0) << c.name;
    }
}

TEST(SetupChecklist, TextsSpeakOfThisDesktopInBothLanguages) {
    // Each language collects its own texts and checks them against the word list for that
    // language.
    for (const auto language : {L10n::Language::russian, L10n::Language::english}) {
        L10n::setLanguage(language);
        QStringList texts;
        for (SetupStep step : allCases<SetupStep>()) {
            texts << title(step) << summary(step);
        }
        const Input good = allGood();
        // The all-good and all-off inputs together cover the done, off and optional details that
        // the rule cases do not reach.
        for (const Input& in : {good, Input{}}) {
            for (const SetupItem& i : SetupChecklist::items(in)) {
                texts << i.detail;
            }
        }
        for (const RuleCase& c : ruleCases()) {
            Input in = good;
            c.change(in);
            texts << item(in, c.step).detail;
        }
        for (const QString& text : texts) {
            // The second argument chooses the English word list. A hit holds the word in second,
            // which the failure message prints.
            const auto word = test::platformWords().find(text, language == L10n::Language::english);
            EXPECT_FALSE(word) << text.toStdString() << ": "
                               << (word ? word->second : QString()).toStdString();
        }
    }
    // Russian is set back even if a check above failed, since EXPECT does not stop the test.
    L10n::setLanguage(L10n::Language::russian);
}

TEST(SetupChecklist, StepsDescribeThemselves) {
    QList<SetupStep> required;
    for (SetupStep step : allCases<SetupStep>()) {
        // Only the five module steps count as required. The hot key and launch steps are left out,
        // which matches their optional status when off.
        if (isRequired(step)) {
            required << step;
        }
    }
    EXPECT_EQ(required,
              (QList<SetupStep>{SetupStep::notifications, SetupStep::focus, SetupStep::calendar,
                                SetupStep::reminders, SetupStep::microphone}));
    EXPECT_EQ(symbol(SetupStep::hotKey), QStringLiteral("keyboard"));
    EXPECT_EQ(title(SetupStep::launch), QStringLiteral("Запуск при входе"));
    EXPECT_TRUE(needsAction(S::action));
    // Checking does not count as needing action, so an unknown answer never adds to pending.
    EXPECT_FALSE(needsAction(S::checking));
    // The raw value of a status is its lower-case name.
    EXPECT_EQ(fromRawValue<SetupStatus>(QStringLiteral("optional")), S::optional);

    // The hot key detail is built from the language and the key, so the English text carries the
    // same Ctrl+Alt+Space.
    L10n::setLanguage(L10n::Language::english);
    Input in = allGood();
    EXPECT_EQ(item(in, SetupStep::hotKey).detail,
              QStringLiteral("The panel opens with Ctrl+Alt+Space."));
    EXPECT_EQ(title(SetupStep::focus), QStringLiteral("Focus shortcuts"));
    L10n::setLanguage(L10n::Language::russian);
}
