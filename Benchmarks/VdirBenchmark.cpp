// Reading a vdir store of 5,000 items (200 of them repeating) as the calendar and reminder
// workers do, cold (nothing parsed yet) and unchanged (everything kept), one check-off, and what
// the main thread does with a delivered list until the model holds it. Goals: cold under 500 ms,
// unchanged under 30 ms, a check-off under 20 ms, the main thread under 2 ms per list.
#include "FakeSystemBridge.h"
#include "ManualClock.h"
#include "OffscreenApplication.h"
#include "QuietLoadSource.h"
#include "RecordingSoundPlayer.h"
#include "VdirFixture.h"

#include "NotchCore/CalendarKit/CalendarReader.h"
#include "NotchCore/CalendarKit/InotifyFolderWatcher.h"
#include "NotchCore/CalendarKit/VdirCalendarService.h"
#include "NotchCore/PlannerKit/TaskCheckOff.h"
#include "NotchCore/PlannerKit/TaskReader.h"
#include "NotchCore/PlannerKit/VdirReminderService.h"
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/State/NotchState.h"
#include "NotchCore/Support/AppFolders.h"
#include "NotchCore/Support/MemoryDefaultsStore.h"
#include "NotchCore/Support/SystemClock.h"

#include <QCoreApplication>
#include <QRectF>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace quillmere;
using test::VdirFixture;

namespace {

const LocalCalendar moscow(QStringLiteral("Europe/Moscow"));

QString stamp(Date date) {
    return DateTime::toQDateTime(date).toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

// 5,000 items in five calendars: single events within two months around today, 200 weekly
// series that began a year ago (half of them in a named zone), and as many to-dos.
struct Store {
    QTemporaryDir base{AppFolders::privateTemporaryFolder().value_or(QDir::tempPath()) +
                       QStringLiteral("/bench-XXXXXX")};
    std::unique_ptr<VdirFixture> events;
    std::unique_ptr<VdirFixture> tasks;
    Date now = SystemClock::shared().now();

    Store() {
        events = std::make_unique<VdirFixture>(base.path());
        tasks = std::make_unique<VdirFixture>(base.path());
        for (int c = 0; c < 5; ++c) {
            events->calendar(QStringLiteral("cal%1").arg(c), QStringLiteral("Calendar %1").arg(c),
                             QStringLiteral("#3366cc"));
            tasks->calendar(QStringLiteral("list%1").arg(c), QStringLiteral("List %1").arg(c),
                            QStringLiteral("#cc6633"));
        }
        for (int i = 0; i < 5000; ++i) {
            const QString name = QStringLiteral("cal%1/item%2.ics").arg(i % 5).arg(i);
            QStringList properties{
                QStringLiteral("SUMMARY:Event %1").arg(i),
                QStringLiteral("LOCATION:Room %1, https://zoom.us/j/%1").arg(i),
                QStringLiteral("DESCRIPTION:Notes for the meeting number %1").arg(i)};
            if (i % 25 == 0) {
                properties << QStringLiteral("DTSTART;TZID=Europe/Berlin:%1")
                                  .arg(stamp(now - 365 * 86400.0).left(15))
                           << QStringLiteral("DURATION:PT45M")
                           << QStringLiteral("RRULE:FREQ=WEEKLY");
            } else {
                const Date start = now + ((i % 60) - 30) * 86400.0 + (i % 24) * 3600.0;
                properties << QStringLiteral("DTSTART:") + stamp(start)
                           << QStringLiteral("DTEND:") + stamp(start + 3600);
            }
            events->item(name, VdirFixture::event(QStringLiteral("e%1").arg(i), properties));
            tasks->item(QStringLiteral("list%1/todo%2.ics").arg(i % 5).arg(i),
                        VdirFixture::todo(QStringLiteral("t%1").arg(i),
                                          {QStringLiteral("SUMMARY:Task %1").arg(i),
                                           QStringLiteral("STATUS:NEEDS-ACTION"),
                                           QStringLiteral("PRIORITY:%1").arg(i % 10),
                                           QStringLiteral("DUE;VALUE=DATE:20300101")}));
        }
    }

    static Store& shared() {
        static Store store;
        return store;
    }
};

void BM_EventsCold(benchmark::State& state) {
    Store& store = Store::shared();
    for (auto _ : state) {
        CalendarReader reader;
        benchmark::DoNotOptimize(reader.read(store.events->root(), store.now, moscow));
    }
}
BENCHMARK(BM_EventsCold)->Unit(benchmark::kMillisecond);

void BM_EventsUnchanged(benchmark::State& state) {
    Store& store = Store::shared();
    CalendarReader reader;
    reader.read(store.events->root(), store.now, moscow);
    for (auto _ : state) {
        benchmark::DoNotOptimize(reader.read(store.events->root(), store.now, moscow));
    }
}
BENCHMARK(BM_EventsUnchanged)->Unit(benchmark::kMillisecond);

void BM_TasksCold(benchmark::State& state) {
    Store& store = Store::shared();
    for (auto _ : state) {
        TaskReader reader;
        benchmark::DoNotOptimize(reader.read(store.tasks->root(), moscow));
    }
}
BENCHMARK(BM_TasksCold)->Unit(benchmark::kMillisecond);

void BM_TasksUnchanged(benchmark::State& state) {
    Store& store = Store::shared();
    TaskReader reader;
    reader.read(store.tasks->root(), moscow);
    for (auto _ : state) {
        benchmark::DoNotOptimize(reader.read(store.tasks->root(), moscow));
    }
}
BENCHMARK(BM_TasksUnchanged)->Unit(benchmark::kMillisecond);

// Ticks one to-do off and on again: two check-offs per iteration.
void BM_CheckOffTwice(benchmark::State& state) {
    Store& store = Store::shared();
    const QString id = QStringLiteral("list0/todo0.ics");
    for (auto _ : state) {
        benchmark::DoNotOptimize(TaskCheckOff::apply(store.tasks->root(), id, true, store.now));
        benchmark::DoNotOptimize(TaskCheckOff::apply(store.tasks->root(), id, false, store.now));
    }
}
BENCHMARK(BM_CheckOffTwice)->Unit(benchmark::kMillisecond);

// Holds delayed work without running it: each iteration asks for its read itself.
class IdleScheduler final : public Scheduler {
public:
    ScheduledTask after(double, std::function<void()>) override { return ScheduledTask(); }
    ScheduledTask every(double, double, std::function<void()>) override { return ScheduledTask(); }
};

// The central model as the app builds it, over fakes that stay out of the way.
struct ModelFixture {
    test::ManualClock clock{Store::shared().now};
    IdleScheduler scheduler;
    MemoryDefaultsStore defaults;
    Appearance appearance{defaults};
    NotchState notch{{QRectF(0, 0, 1512, 982), QRectF(661, 0, 190, 32), true}, appearance};
    test::RecordingSoundPlayer sounds;
    AppModel model{notch,
                   AppModel::Environment{clock, scheduler, appearance, defaults, sounds.player,
                                         std::make_shared<test::QuietLoadSource>(),
                                         std::make_unique<test::FakeSystemBridge>()}};
};

// Only the main thread's part is timed: the worker's read runs with the clock paused, and the
// delivered list then goes through the service's finish (folders watched, counts logged) into
// the model, which held an empty list before, so every delivery is a change.
template <typename Service, typename Items>
void deliverRepeatedly(benchmark::State& state, Service& service,
                       const Items& (AppModel::*held)() const, AppModel& model,
                       void (AppModel::*set)(const Items&)) {
    service.settle();
    QCoreApplication::sendPostedEvents();
    for (auto _ : state) {
        state.PauseTiming();
        (model.*set)({});
        service.reload();
        service.settle();
        state.ResumeTiming();
        QCoreApplication::sendPostedEvents();
        if ((model.*held)().isEmpty()) {
            state.SkipWithError("the list did not reach the model");
            break;
        }
    }
    service.stop();
}

void BM_EventsListOnTheMainThread(benchmark::State& state) {
    ensureOffscreenApplication("bench_VdirBenchmark");
    Store& store = Store::shared();
    ModelFixture fixture;
    InotifyHub inotify;
    VdirCalendarService service(
        {[&store] { return store.events->root(); }, fixture.scheduler, fixture.clock,
         [&inotify] { return std::make_unique<InotifyFolderWatcher>(inotify); },
         [] { return moscow; }});
    service.onChange = [&fixture](const QList<NotchEvent>& events) {
        fixture.model.setEvents(events);
    };
    service.start();
    deliverRepeatedly(state, service, &AppModel::events, fixture.model, &AppModel::setEvents);
}
BENCHMARK(BM_EventsListOnTheMainThread)->Unit(benchmark::kMillisecond);

void BM_TasksListOnTheMainThread(benchmark::State& state) {
    ensureOffscreenApplication("bench_VdirBenchmark");
    Store& store = Store::shared();
    ModelFixture fixture;
    InotifyHub inotify;
    VdirReminderService service(
        {[&store] { return store.tasks->root(); }, fixture.scheduler, fixture.clock,
         [&inotify] { return std::make_unique<InotifyFolderWatcher>(inotify); },
         [] { return moscow; }});
    service.onChange = [&fixture](const QList<NotchTask>& tasks) { fixture.model.setTasks(tasks); };
    service.start();
    deliverRepeatedly(state, service, &AppModel::tasks, fixture.model, &AppModel::setTasks);
}
BENCHMARK(BM_TasksListOnTheMainThread)->Unit(benchmark::kMillisecond);

} // namespace
