// One tick of the calendar and planner pages offscreen at the regular scale: the model's tick
// moves half a second, the page updates and the whole page is painted, as while the panel is
// open. The goals: the calendar page with 12 events and the day tab under 3 ms, the tasks tab
// with 100 tasks under 5 ms. Each also runs at ten times its usual size, and reports what building
// the page and its first paint took (build_ms) and how much heap memory the data and the page
// hold (added_MB).
#include "OffscreenApplication.h"
#include "PagePaint.h"
#include "ResidentMemory.h"

#include "NotchCore/PlannerKit/FocusBlock.h"
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/State/NotchState.h"
#include "NotchCore/Support/LocalCalendar.h"
#include "NotchCore/Support/QtScheduler.h"
#include "NotchUI/Pages/CalendarPage.h"
#include "NotchUI/Pages/PlannerPage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

using namespace quillmere;

namespace {

void ensureApplication() {
    static const bool ready = [] {
        ensureOffscreenApplication("bench_PlannerPagesBenchmark");
        Appearance::shared().setSpeed(MotionSpeed::off);
        return true;
    }();
    (void)ready;
}

Date at(int hour, int minute = 0, int days = 0) {
    return LocalCalendar::current().date(2024, 3, 12 + days, hour, minute).value();
}

const NotchColor colors[] = {NotchColor::markBlue, NotchColor::markViolet, NotchColor::markAmber,
                             NotchColor::markGreen};

QList<NotchEvent> sampleEvents(int count) {
    QList<NotchEvent> events;
    for (int i = 0; i < count; ++i) {
        NotchEvent event;
        event.id = QStringLiteral("event-%1").arg(i);
        event.title = QStringLiteral("Встреча номер %1 с длинным названием").arg(i);
        event.start = at(8 + i % 12, i % 2 == 0 ? 0 : 30, i / 12); // twelve a day
        event.end = event.start + 2700;
        event.color = colors[i % 4];
        if (i % 3 == 0) {
            event.conferenceURL = QUrl(QStringLiteral("https://meet.example.com/%1").arg(i));
        }
        events << event;
    }
    return events;
}

QList<NotchTask> sampleTasks(int count) {
    QList<NotchTask> tasks;
    for (int i = 0; i < count; ++i) {
        NotchTask task;
        task.id = QStringLiteral("task-%1").arg(i);
        task.title = QStringLiteral("Задача номер %1").arg(i);
        if (i % 4 != 3) {
            task.due = at(9 + i % 12, 0, i % 5 - 2);
            task.hasTime = i % 2 == 0;
        }
        task.priority = i % 10;
        task.color = colors[i % 4];
        task.listTitle = i % 2 == 0 ? QStringLiteral("Дом") : QStringLiteral("Работа");
        tasks << task;
    }
    return tasks;
}

// Ticks and paints `page` for every iteration. `built` has run since the page was made, and
// `before` is the heap in use before the model took its data.
void tickAndPaint(benchmark::State& state, AppModel& model, QWidget& page,
                  const QElapsedTimer& built, qint64 before) {
    page.resize(470, 207);
    page.show();
    QCoreApplication::processEvents();
    QImage frame(page.size() * 2, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(2);
    {
        QPainter painter(&frame);
        page.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    state.counters["build_ms"] = double(built.nsecsElapsed()) / 1e6;
    state.counters["added_MB"] = double(test::heapInUseBytes() - before) / 1e6;
    Date tick = model.tick();
    for (auto _ : state) {
        tick += 0.5;
        model.setTick(tick);
        frame.fill(QColor(24, 24, 27));
        QPainter painter(&frame);
        page.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    }
}

struct Scene {
    NotchState notch{{QRectF(0, 0, 1512, 982), QRectF(661, 0, 190, 32), false},
                     Appearance::shared()};
    AppModel model{notch};
};

void BM_CalendarPageTick(benchmark::State& state) {
    ensureApplication();
    Scene scene;
    const qint64 before = test::heapInUseBytes();
    scene.model.setTick(at(11, 10));
    scene.model.setCalendarAccess(CalendarAccess::granted);
    scene.model.setEvents(sampleEvents(int(state.range(0))));
    QElapsedTimer built;
    built.start();
    CalendarPage page(scene.model);
    tickAndPaint(state, scene.model, page, built, before);
}
BENCHMARK(BM_CalendarPageTick)->Arg(12)->Arg(120)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_PlannerDayTabTick(benchmark::State& state) {
    ensureApplication();
    Scene scene;
    const qint64 before = test::heapInUseBytes();
    scene.model.setTick(at(11, 10));
    scene.model.setCalendarAccess(CalendarAccess::granted);
    scene.model.setEvents(sampleEvents(int(state.range(0))));
    scene.model.setReminderAccess(ReminderAccess::granted);
    scene.model.setTasks(sampleTasks(int(state.range(0))));
    scene.model.setFocusBlocks(
        {FocusBlock(QStringLiteral("a"), QStringLiteral("Фокус"), at(13), 3600),
         FocusBlock(QStringLiteral("b"), QStringLiteral("Фокус"), at(17), 3600)});
    scene.model.setPlannerTab(AppModel::PlannerTab::day);
    QElapsedTimer built;
    built.start();
    PlannerPage page(scene.model, QtScheduler::shared());
    tickAndPaint(state, scene.model, page, built, before);
}
BENCHMARK(BM_PlannerDayTabTick)->Arg(12)->Arg(120)->Unit(benchmark::kMillisecond);

void BM_PlannerTasksTabTick(benchmark::State& state) {
    ensureApplication();
    Scene scene;
    const qint64 before = test::heapInUseBytes();
    scene.model.setTick(at(11, 10));
    scene.model.setReminderAccess(ReminderAccess::granted);
    scene.model.setTasks(sampleTasks(int(state.range(0))));
    scene.model.setPlannerTab(AppModel::PlannerTab::tasks);
    QElapsedTimer built;
    built.start();
    PlannerPage page(scene.model, QtScheduler::shared());
    tickAndPaint(state, scene.model, page, built, before);
}
BENCHMARK(BM_PlannerTasksTabTick)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// The first task ticked off on the tasks tab and back again, each followed by a paint: what a
// check-off costs with the usual number of tasks and ten times as many.
void BM_PlannerTasksCheckOff(benchmark::State& state) {
    ensureApplication();
    Scene scene;
    scene.model.setTick(at(11, 10));
    scene.model.setReminderAccess(ReminderAccess::granted);
    scene.model.setTasks(sampleTasks(int(state.range(0))));
    scene.model.setPlannerTab(AppModel::PlannerTab::tasks);
    scene.model.taskCompleteHandler = [](const QString&, bool) { return true; };
    PlannerPage page(scene.model, QtScheduler::shared());
    showAsPage(page);
    PageFrame frame(page);
    const auto paint = [&] { frame.paint(); };
    paint();
    for (auto _ : state) {
        page.toggle(scene.model.taskSections().first().tasks.first());
        paint();
        page.toggle(scene.model.completedTasks().first());
        paint();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(BM_PlannerTasksCheckOff)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace
