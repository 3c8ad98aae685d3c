/*
 * Tests the welcome view and its window controller: header title and pending count, the button of
 * each setup row, the actions those buttons call, the launch-at-login refusal, the calendar folder
 * rows, scrolling and resting of the row list, the notifications row text, recheck and the
 * show-again box, and the window's lifecycle, frame, snapshots and opacity. The fixture sets every
 * fact to satisfied and routes every action into calls, so each test breaks only the steps it
 * needs. Window tests build a WelcomeWindowController, show it and close it, while view tests
 * build WelcomeView directly with the fixture's probes.
 */
#include "../Design/OpaqueWindow.h"
#include "../Design/ViewTesting.h"

#include "NotchCore/Settings/Preferences.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/Support/L10n.h"
#include "NotchUI/Components/FadingScrollView.h"
#include "NotchUI/Setup/WelcomeView.h"
#include "NotchUI/Setup/WelcomeWindowController.h"

#include "CategoryLog.h"
#include "ModelHarness.h"
#include "Settles.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// Holds a model on fakes, preferences on the harness defaults, and actions that record their
// names.
class WelcomeTest : public ::testing::Test {
protected:
    WelcomeTest() {
        // Every module's fact in order: nothing needs the user.
        harness.model.setNotificationState(NotificationService::State::running());
        harness.model.setCalendarAccess(CalendarAccess::granted);
        harness.model.setReminderAccess(ReminderAccess::granted);
        // A focus check simply reports the shortcuts as installed, so a recheck keeps that row
        // done.
        harness.model.focusShortcutsCheckHandler = [this] {
            harness.model.setFocusShortcutsInstalled(true);
        };
        harness.model.setFocusShortcutsInstalled(true);
        Appearance::shared().setHotKey(HotKeyCombo{49, 0x1800});
        preferences.setLaunchAtLogin(true);
        // Every change of launch at login returns launchResult, which a test can set to a failure
        // before clicking.
        preferences.onLaunchAtLoginChange = [this](bool) { return launchResult; };
        // Each action appends its tag to calls, so a test can check which buttons fired and in
        // what order.
        actions.openFullDiskAccess = [this] { calls << "fullDisk"; };
        actions.installFocusShortcuts = [this] { calls << "focus"; };
        actions.openCalendarAccess = [this] { calls << "calendar"; };
        actions.openRemindersAccess = [this] { calls << "reminders"; };
        actions.openMicrophoneAccess = [this] { calls << "microphone"; };
        actions.openAccessibilityAccess = [this] { calls << "accessibility"; };
        actions.openLoginItems = [this] { calls << "loginItems"; };
        actions.openSettingsTab = [this](SettingsTab) { calls << "a tab"; };
        actions.chooseHotKey = [this] { calls << "hotKey"; };
    }

    // No AccessibilityAccess is passed, and the third probe returns needsApproval, which a test
    // can set.
    WelcomeView::Probes probes() {
        return {[] { return false; }, [] { return std::optional<bool>(true); },
                [this] { return needsApproval; }, nullptr};
    }

    AppearanceReset reset;
    ModelHarness harness{0};
    Preferences preferences{harness.defaults};
    SettingsActions actions;
    QStringList calls;
    // Returned by the third probe.
    bool needsApproval = false;
    LaunchAtLogin::Result launchResult = LaunchAtLogin::Result::ok();
};

} // namespace

TEST_F(WelcomeTest, TitleAndCount) {
    WelcomeView view(harness.model, preferences, actions, {}, probes());
    // Accessibility is off (no probe), which is only optional.
    EXPECT_EQ(view.current().pending, 0);
    EXPECT_EQ(view.titleLabel()->text(), "Quillmere готов к работе");
    EXPECT_EQ(view.headlineLabel()->text(),
              "Всё, что нужно, уже разрешено. Это окно можно закрыть.");

    // One denied step gives a pending count of 1 and the steps-left title. Adding a denied
    // reminders step and notifications that need access gives 3.
    harness.model.setCalendarAccess(CalendarAccess::denied);
    EXPECT_EQ(view.current().pending, 1);
    EXPECT_EQ(view.titleLabel()->text(), "Осталось несколько шагов");
    EXPECT_EQ(view.headlineLabel()->text(),
              "Шагов осталось: 1. Приложение не выдаёт разрешения само — их даёт владелец "
              "компьютера.");
    harness.model.setReminderAccess(ReminderAccess::denied);
    harness.model.setNotificationState(NotificationService::State::needsAccess());
    EXPECT_EQ(view.current().pending, 3);
    EXPECT_TRUE(view.headlineLabel()->text().startsWith("Шагов осталось: 3. "));
}

TEST_F(WelcomeTest, ButtonTable) {
    using S = SetupStatus;
    using T = SetupStep;
    // with lists the statuses for which the step shows a button; title is the text expected then.
    struct Case {
        SetupStep step;
        std::vector<SetupStatus> with;
        QString title;
    };
    const std::vector<Case> cases{
        {T::notifications, {S::action}, "Подробнее"},
        {T::focus, {S::action, S::optional, S::checking}, "Установить"},
        // Nothing to open for the folders: the rows say what to do, "Проверить снова" re-reads.
        {T::calendar, {}, ""},
        {T::reminders, {}, ""},
        {T::microphone, {S::action}, "Открыть настройки"},
        {T::accessibility, {S::action, S::optional}, "Разрешить"},
        {T::hotKey, {S::action, S::optional, S::checking, S::off}, "Выбрать"},
    };
    for (const Case& c : cases) {
        // Every status is tried for every step, so a button where none is expected fails as well
        // as a missing one.
        for (SetupStatus status : allCases<SetupStatus>()) {
            const bool shown = std::find(c.with.begin(), c.with.end(), status) != c.with.end();
            const auto title = WelcomeView::buttonTitle(c.step, status);
            EXPECT_EQ(title.has_value(), shown)
                << id(c.step).toStdString() << " " << id(status).toStdString();
            if (shown) {
                EXPECT_EQ(*title, c.title);
            }
        }
    }
    // Launch is checked apart, since its title changes with the status: action and optional give
    // different texts, and done gives none.
    EXPECT_EQ(WelcomeView::buttonTitle(T::launch, S::action), "Открыть настройки");
    EXPECT_EQ(WelcomeView::buttonTitle(T::launch, S::optional), "Включить");
    EXPECT_FALSE(WelcomeView::buttonTitle(T::launch, S::done));
}

// Four steps are made to need action and clicked in turn; the notifications button runs
// openFullDiskAccess, as the expected list shows.
TEST_F(WelcomeTest, ButtonsCallTheirActions) {
    harness.model.setNotificationState(NotificationService::State::needsAccess());
    harness.model.setCalendarAccess(CalendarAccess::denied);
    harness.model.setReminderAccess(ReminderAccess::denied);
    harness.model.setFocusShortcutsInstalled(false);
    Appearance::shared().setHotKey(std::nullopt);
    WelcomeView view(harness.model, preferences, actions, {}, probes());
    for (SetupStep step : {SetupStep::notifications, SetupStep::focus, SetupStep::accessibility,
                           SetupStep::hotKey}) {
        ASSERT_FALSE(view.row(step)->button()->isHidden()) << id(step).toStdString();
        view.row(step)->button()->click();
    }
    EXPECT_EQ(calls, QStringList({"fullDisk", "focus", "accessibility", "hotKey"}));
    EXPECT_TRUE(view.row(SetupStep::calendar)->button()->isHidden());
    EXPECT_TRUE(view.row(SetupStep::reminders)->button()->isHidden());
    EXPECT_TRUE(view.row(SetupStep::microphone)->button()->isHidden());
    // Launch has no button, since the fixture turned launch at login on.
    EXPECT_TRUE(view.row(SetupStep::launch)->button()->isHidden());
}

TEST_F(WelcomeTest, EnableLaunchRecomputesAndShowsARefusal) {
    // The hook is cleared so that turning the setting off for this test does not go through
    // launchResult, then it is put back.
    preferences.onLaunchAtLoginChange = {};
    preferences.setLaunchAtLogin(false);
    preferences.onLaunchAtLoginChange = [this](bool) { return launchResult; };
    WelcomeView view(harness.model, preferences, actions, {}, probes());
    WelcomeRow* launch = view.row(SetupStep::launch);
    ASSERT_EQ(launch->status(), SetupStatus::optional);
    EXPECT_EQ(launch->button()->text(), "Включить");

    // The login item refuses: the switch goes back, and the row says why.
    launchResult = LaunchAtLogin::Result::failed("Папка автозапуска недоступна");
    launch->button()->click();
    EXPECT_FALSE(preferences.launchAtLogin());
    EXPECT_EQ(view.tick(), 1);
    EXPECT_EQ(launch->status(), SetupStatus::optional);
    EXPECT_FALSE(launch->noteLabel()->isHidden());
    EXPECT_EQ(launch->noteLabel()->text(), "Папка автозапуска недоступна");

    launchResult = LaunchAtLogin::Result::ok();
    launch->button()->click();
    EXPECT_TRUE(preferences.launchAtLogin());
    EXPECT_EQ(launch->status(), SetupStatus::done);
    EXPECT_TRUE(launch->noteLabel()->isHidden());
    EXPECT_TRUE(launch->button()->isHidden());
}

TEST_F(WelcomeTest, WithoutFoldersTheRowsSayWhatToDoAndCheckAgainReadsAgain) {
    // No vdir folder: the services wait and never report.
    harness.model.setCalendarAccess(CalendarAccess::unknown);
    harness.model.setReminderAccess(ReminderAccess::unknown);
    bool folderMade = false;
    harness.model.accessRecheckHandler = [&] {
        if (folderMade) {
            harness.model.setCalendarAccess(CalendarAccess::granted);
            harness.model.setReminderAccess(ReminderAccess::granted);
        }
    };
    WelcomeView view(harness.model, preferences, actions, {}, probes());
    for (SetupStep step : {SetupStep::calendar, SetupStep::reminders}) {
        WelcomeRow* row = view.row(step);
        EXPECT_EQ(row->status(), SetupStatus::action) << id(step).toStdString();
        // The detail names the folder and the setting to use, and the word for window does not
        // appear.
        EXPECT_TRUE(row->detailLabel()->text().contains("~/.calendars"));
        EXPECT_TRUE(row->detailLabel()->text().contains("calendar.folder"));
        EXPECT_FALSE(row->detailLabel()->text().contains("окне"));
    }
    // The header does not claim that everything is allowed.
    EXPECT_EQ(view.current().pending, 2);
    EXPECT_EQ(view.titleLabel()->text(), "Осталось несколько шагов");
    EXPECT_TRUE(view.headlineLabel()->text().startsWith("Шагов осталось: 2. "));

    // Rechecking before the folder exists changes nothing, so 2 steps stay pending.
    view.recheckButton()->click();
    EXPECT_EQ(view.current().pending, 2);

    folderMade = true;
    view.recheckButton()->click();
    EXPECT_EQ(view.row(SetupStep::calendar)->status(), SetupStatus::done);
    EXPECT_EQ(view.row(SetupStep::reminders)->status(), SetupStatus::done);
    EXPECT_EQ(view.current().pending, 0);
    EXPECT_EQ(view.titleLabel()->text(), "Quillmere готов к работе");
}

TEST_F(WelcomeTest, TheListEndsAfterItsLastRow) {
    WelcomeWindowController controller(harness.model, preferences, actions, harness.defaults,
                                       probes());
    controller.show();
    auto* scroll = controller.window()->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    QWidget* list = scroll->widget();
    // Posted layout requests are sent first, so that row positions and the list height are
    // measured after layout.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QWidget* last = controller.view()->row(SetupStep::launch);
    // The last row's bottom edge, in the list's coordinates.
    const int lastBottom = last->mapTo(list, QPoint(0, last->height())).y();
    // The rows are taller than the window; below the last one only the list's margin is left
    // (20 points, give or take what the scroll bar's width does to the wrapped lines).
    ASSERT_GT(lastBottom, scroll->viewport()->height());
    EXPECT_LE(list->height() - lastBottom, 40)
        << "list " << list->height() << ", last row ends at " << lastBottom;
    // Shown at the end, where the list comes to rest once laid out.
    for (int turn = 0; turn < 4; ++turn) {
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(saveSnapshot(render(*controller.window(), Qt::black), "welcome-end-ru"));
    controller.close();
}

// A wheel moves the rows, taller together than the window, and the list comes to rest with a
// row's top at its top edge, never a row cut there, down to where the last row shows whole.
TEST_F(WelcomeTest, TheListRestsWithNoRowCutAtItsTop) {
    WelcomeWindowController controller(harness.model, preferences, actions, harness.defaults,
                                       probes());
    controller.show();
    // A list that comes to rest after a scroll.
    auto* scroll = controller.window()->findChild<FadingScrollView*>();
    ASSERT_NE(scroll, nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    QWidget* viewport = scroll->viewport();
    // Returns a row whose top lies above the viewport while its bottom is still inside it. A row
    // at top -10 with height 60 ends at 50 and is cut; a row at top 0 is not.
    const auto rowCutAtTheTop = [&]() -> const QWidget* {
        for (SetupStep step : allCases<SetupStep>()) {
            const QWidget* row = controller.view()->row(step);
            const int top = row->mapTo(viewport, QPoint(0, 0)).y();
            if (top < 0 && top + row->height() > 0) {
                return row;
            }
        }
        return nullptr;
    };
    const QWidget* last = controller.view()->row(SetupStep::launch);
    // The last row must start out below the viewport, otherwise there would be nothing to scroll.
    ASSERT_GT(last->mapTo(viewport, QPoint(0, last->height())).y(), viewport->height());
    int before = -1;
    // Each turn sends one wheel notch down (a delta of -120), and the loop ends after 30 notches
    // or as soon as a notch leaves the scroll value unchanged, which means the end was reached.
    for (int notch = 1; notch <= 30 && scroll->verticalScrollBar()->value() != before; ++notch) {
        SCOPED_TRACE(notch);
        before = scroll->verticalScrollBar()->value();
        const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &wheel);
        // Generous: the rest follows a quiet spell after the last step.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !scroll->isScrolling(); }, 5000));
        EXPECT_EQ(rowCutAtTheTop(), nullptr)
            << "a row is cut at the top at " << scroll->verticalScrollBar()->value();
    }
    EXPECT_LE(last->mapTo(viewport, QPoint(0, last->height())).y(), viewport->height())
        << "the last row does not show whole";
    EXPECT_EQ(rowCutAtTheTop(), nullptr);
    EXPECT_TRUE(saveSnapshot(render(*controller.window(), Qt::black), "welcome-rest-end-ru"));
    controller.close();
}

// The mirror cannot run (no recorder program, so no database either) or waits to write: the row
// says so in the notifications page's words, rather than "checking" for ever.
TEST_F(WelcomeTest, TheNotificationsRowSaysWhatThePageSays) {
    // An unavailable state turns the row to action and shows its reason after a fixed prefix, as
    // the notifications page does.
    harness.model.setNotificationState(NotificationService::State::unavailable(
        QStringLiteral("базы уведомлений нет на этой системе")));
    WelcomeWindowController controller(harness.model, preferences, actions, harness.defaults,
                                       probes());
    controller.show();
    WelcomeView* view = controller.view();
    const WelcomeRow* row = view->row(SetupStep::notifications);
    EXPECT_EQ(row->status(), SetupStatus::action);
    EXPECT_EQ(row->detailLabel()->text(),
              "Модуль недоступен: базы уведомлений нет на этой системе");
    EXPECT_EQ(view->current().pending, 1);
    EXPECT_TRUE(saveSnapshot(render(*controller.window(), Qt::black),
                             "welcome-notifications-unavailable-ru"));

    // A reason of any length stays a few lines.
    harness.model.setNotificationState(
        NotificationService::State::unavailable(QString(5000, u'я')));
    EXPECT_EQ(row->status(), SetupStatus::action);
    EXPECT_EQ(row->detailLabel()->text().size(), WelcomeView::messageLimit);
    EXPECT_TRUE(row->detailLabel()->text().endsWith(QChar(0x2026)));

    const QString waiting = QStringLiteral("Уведомления ждут записи (3): на диске нет места.");
    // A waiting state is only optional, so the text is shown but nothing is pending.
    harness.model.setNotificationState(NotificationService::State::waiting(waiting));
    EXPECT_EQ(row->status(), SetupStatus::optional);
    EXPECT_EQ(row->detailLabel()->text(), waiting);
    EXPECT_EQ(view->current().pending, 0);
    controller.close();
}

TEST_F(WelcomeTest, RecheckRaisesTheRevisionAndTheTick) {
    WelcomeView view(harness.model, preferences, actions, {}, probes());
    const int revision = harness.model.accessRevision();
    // One click raises the model's access revision by exactly one and the view's tick to 1.
    view.recheckButton()->click();
    EXPECT_EQ(harness.model.accessRevision(), revision + 1);
    EXPECT_EQ(view.tick(), 1);
}

TEST_F(WelcomeTest, ShowAgainBoxAndReturnPressesDone) {
    int closes = 0;
    WelcomeView view(
        harness.model, preferences, actions, [&closes] { ++closes; }, probes());
    EXPECT_TRUE(view.showAgainBox()->isChecked());
    // The box only toggles showsSetup and does not close the view.
    view.showAgainBox()->click();
    EXPECT_FALSE(preferences.showsSetup());
    EXPECT_EQ(closes, 0);
    view.showAgainBox()->click();
    EXPECT_TRUE(preferences.showsSetup());

    view.show();
    // Return presses done: the close callback runs once, setup is turned off and the box is
    // unchecked to match.
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_TRUE(settles([&] { return closes == 1; }));
    EXPECT_FALSE(preferences.showsSetup());
    EXPECT_FALSE(view.showAgainBox()->isChecked());
}

TEST_F(WelcomeTest, OneWindowLogLinesAndRecheckOnlyWhileShown) {
    CategoryLog log("com.orvak.notch.app");
    WelcomeWindowController controller(harness.model, preferences, actions, harness.defaults,
                                       probes());
    // The window is created only on the first show; a second show reuses it and logs a second
    // time.
    EXPECT_EQ(controller.window(), nullptr);
    controller.show();
    QWidget* window = controller.window();
    ASSERT_NE(window, nullptr);
    // The window opens at 580 by 620 when no frame is kept.
    EXPECT_EQ(window->size(), QSize(580, 620));
    EXPECT_EQ(window->windowTitle(), "Настройка Quillmere");
    controller.show();
    EXPECT_EQ(controller.window(), window);
    EXPECT_EQ(log.count("Окно настройки показано"), 2);

    const int revision = harness.model.accessRevision();
    QEvent activate(QEvent::WindowActivate);
    // Activating the shown window rechecks access once.
    QCoreApplication::sendEvent(window, &activate);
    EXPECT_EQ(harness.model.accessRevision(), revision + 1);

    // Done closes the window for later starts too.
    controller.view()->doneButton()->click();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(preferences.showsSetup());
    EXPECT_EQ(log.count("Окно настройки закрыто"), 1);
    // Once done has hidden the window, activation no longer rechecks.
    QCoreApplication::sendEvent(window, &activate);
    EXPECT_EQ(harness.model.accessRevision(), revision + 1);

    // The same window and view come back.
    WelcomeView* view = controller.view();
    controller.show();
    EXPECT_EQ(controller.window(), window);
    EXPECT_EQ(controller.view(), view);
    // After showing again, activation rechecks once more, so the revision ends two above its
    // start.
    QCoreApplication::sendEvent(window, &activate);
    EXPECT_EQ(harness.model.accessRevision(), revision + 2);
}

TEST_F(WelcomeTest, KeptFrameIsUsed) {
    // The kept frame is read as x, y, width and height, so the window opens at 40, 50.
    harness.defaults.setValue(WelcomeWindowController::frameKey, "40 50 580 620");
    WelcomeWindowController controller(harness.model, preferences, actions, harness.defaults,
                                       probes());
    controller.show();
    EXPECT_EQ(controller.window()->pos(), QPoint(40, 50));
    controller.close();
}

TEST_F(WelcomeTest, Snapshots) {
    struct Case {
        const char* name;
        bool dark;
        L10n::Language language;
    };
    // The facts are mixed so that the snapshots show several statuses and a launch note at once.
    harness.model.setCalendarAccess(CalendarAccess::denied);
    harness.model.setReminderAccess(ReminderAccess::unknown); // no folder of task lists
    harness.model.setFocusShortcutsInstalled(std::nullopt);
    harness.model.focusShortcutsCheckHandler = {};
    preferences.onLaunchAtLoginChange = {};
    preferences.setLaunchAtLogin(false);
    preferences.setLaunchNote(QStringLiteral("Папка автозапуска недоступна"));
    for (const Case& c : {Case{"welcome-dark-ru", true, L10n::Language::russian},
                          Case{"welcome-light-en", false, L10n::Language::english}}) {
        L10n::setLanguage(c.language);
        Appearance::shared().setTheme(c.dark ? NotchTheme::black : NotchTheme::system);
        Appearance::shared().setSystemIsDark(c.dark);
        WelcomeWindowController controller(harness.model, preferences, actions, harness.defaults,
                                           probes());
        controller.show();
        EXPECT_TRUE(
            saveSnapshot(render(*controller.window(), c.dark ? Qt::black : Qt::white), c.name));
        controller.close();
        // Russian is restored after each case, since the other tests expect Russian texts.
        L10n::setLanguage(L10n::Language::russian);
    }
}

TEST_F(WelcomeTest, TheWindowStaysOpaqueUnderEveryTheme) {
    WelcomeWindowController controller(harness.model, preferences, actions, harness.defaults,
                                       probes());
    controller.show();
    ASSERT_TRUE(controller.window());
    EXPECT_TRUE(isOpaqueWindow(*controller.window()));
    // Glass comes twice, so switching back to it from system is checked too.
    for (const NotchTheme theme : {NotchTheme::glass, NotchTheme::system, NotchTheme::glass}) {
        Appearance::shared().setTheme(theme);
        QCoreApplication::processEvents();
        EXPECT_TRUE(isOpaqueWindow(*controller.window())) << int(theme);
    }
    controller.close();
}
