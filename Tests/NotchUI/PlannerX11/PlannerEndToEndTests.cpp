// The calendar and planner pages over the real vdir services, on a real display: a to-do ticked
// on the page is completed in its own file, and an event file written meanwhile shows as a card.
#include "NotchCore/CalendarKit/InotifyFolderWatcher.h"
#include "NotchCore/CalendarKit/VdirCalendarService.h"
#include "NotchCore/PlannerKit/VdirReminderService.h"
#include "NotchCore/Support/Date.h"
#include "NotchCore/Support/LocalCalendar.h"
#include "NotchCore/Support/QtScheduler.h"
#include "NotchCore/Support/SystemClock.h"
#include "NotchUI/Pages/CalendarPage.h"
#include "NotchUI/Pages/PlannerPage.h"
#include "NotchUI/Pages/PlannerTasksTab.h"

#include "ModelHarness.h"
#include "VdirFixture.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// Generous: the machine may be busy with other builds.
constexpr int patience = 30000;

// Formats a Date as an iCalendar UTC stamp of the form yyyyMMdd'T'HHmmss'Z'. It goes through Unix
// seconds and a UTC QDateTime, so the stamp names the same instant whatever zone the machine runs
// in.
QString utc(Date date) {
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(DateTime::toUnix(date)),
                                         QTimeZone::utc())
        .toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

// Builds the lines of one event file through VdirFixture::event: a summary, a start, and an end
// 1800 after the start. Both times are written as UTC stamps.
QStringList eventLines(const QString& uid, const QString& title, Date start) {
    return VdirFixture::event(uid, {QStringLiteral("SUMMARY:") + title,
                                    QStringLiteral("DTSTART:") + utc(start),
                                    QStringLiteral("DTEND:") + utc(start + 1800)});
}

} // namespace

TEST(PlannerEndToEnd, TickedOnThePageAndNewEventsShown) {
    VdirFixture store;
    store.calendar(QStringLiteral("work"), QStringLiteral("Работа"), QStringLiteral("#3366FF"));
    const Date now = SystemClock::shared().now();
    // Sixty past the start of today keeps the event on the day the model is ticked to. The second
    // event sits 3600 later, so it stays on the same day too.
    const Date morning = LocalCalendar::current().startOfDay(now).value() + 60;
    store.item(QStringLiteral("work/first.ics"),
               eventLines(QStringLiteral("first"), QStringLiteral("Первая встреча"), morning));
    // The returned path is kept so the test can read the to-do's file again once it has been
    // ticked.
    const QString todo = store.item(
        QStringLiteral("work/todo.ics"),
        VdirFixture::todo(QStringLiteral("todo-1"), {QStringLiteral("SUMMARY:Купить батарейки"),
                                                     QStringLiteral("STATUS:NEEDS-ACTION")}));

    ModelHarness harness(now);
    AppModel& model = harness.model;
    model.setTick(now);
    const QString root = store.root();
    // One hub serves the watchers of both services, and the factory makes a new watcher over it on
    // each call. The hub is declared before the services, so it is destroyed after them.
    InotifyHub inotify;
    const auto watcher = [&inotify] { return std::make_unique<InotifyFolderWatcher>(inotify); };
    VdirCalendarService calendar(
        {[root] { return root; }, QtScheduler::shared(), SystemClock::shared(), watcher});
    VdirReminderService reminders(
        {[root] { return root; }, QtScheduler::shared(), SystemClock::shared(), watcher});
    calendar.onChange = [&model](const QList<NotchEvent>& events) { model.setEvents(events); };
    calendar.onAccess = [&model](CalendarAccess access) { model.setCalendarAccess(access); };
    reminders.onChange = [&model](const QList<NotchTask>& tasks) { model.setTasks(tasks); };
    reminders.onAccess = [&model](ReminderAccess access) { model.setReminderAccess(access); };
    // A tick on the page reaches the reminder service this way, and the service rewrites the
    // to-do's own file.
    model.taskCompleteHandler = [&reminders](const QString& id, bool completed) {
        return reminders.setCompleted(id, completed);
    };
    // The services start only after every handler is set, so whatever they report on starting
    // reaches the model.
    calendar.start();
    reminders.start();

    PlannerPage planner(model, harness.scheduler);
    planner.resize(470, 220);
    planner.show();
    // The calendar page is moved below the planner so that the two 220-pixel-high windows do not
    // overlap on the display.
    CalendarPage page(model);
    page.resize(470, 220);
    page.move(0, 260);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&planner));

    // The services read the folder on their own, so both pages are polled until the first load
    // shows up.
    QTRY_VERIFY_WITH_TIMEOUT(planner.tasksTab()->rows().size() == 1, patience);
    QTRY_COMPARE_WITH_TIMEOUT(page.cards().size(), qsizetype(1), patience);

    // A click on the row's check button, through the display.
    QAbstractButton* check = planner.tasksTab()->rows().first()->checkButton();
    // The click lands 6 pixels in from the button's left edge, at half its height.
    QTest::mouseClick(check, Qt::LeftButton, Qt::NoModifier, QPoint(6, check->height() / 2));
    // The file itself is polled, since the write goes through the reminder service rather than the
    // page.
    QTRY_VERIFY_WITH_TIMEOUT(VdirFixture::read(todo).contains("STATUS:COMPLETED"), patience);
    EXPECT_TRUE(planner.tasksTab()->row(model.completedTasks().value(0).id, true));
    EXPECT_EQ(model.completedTasks().size(), 1);

    // This file is written while both services run, so only the watcher can bring it in. It starts
    // an hour after the first event, which is why it is expected as the second card.
    store.item(
        QStringLiteral("work/second.ics"),
        eventLines(QStringLiteral("second"), QStringLiteral("Вторая встреча"), morning + 3600));
    QTRY_COMPARE_WITH_TIMEOUT(page.cards().size(), qsizetype(2), patience);
    EXPECT_EQ(page.cards()[1]->titleText(), QStringLiteral("Вторая встреча"));

    // The services are stopped before the pages and the model are destroyed.
    reminders.stop();
    calendar.stop();
}
