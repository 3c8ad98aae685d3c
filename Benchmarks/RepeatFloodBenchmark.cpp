// Reading a store whose one item holds 100 events that repeat every second from the start of
// today (8 KB), cold, beside the same read of an empty store. Goal: the flooded store under
// 100 ms: its rules share one budget per read, so the flood costs that budget and no more.
#include "VdirFixture.h"

#include "NotchCore/CalendarKit/CalendarReader.h"
#include "NotchCore/Support/AppFolders.h"
#include "NotchCore/Support/SystemClock.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace quillmere;
using test::VdirFixture;

namespace {

const LocalCalendar zone(QStringLiteral("Europe/Moscow"));

struct Stores {
    QTemporaryDir base{AppFolders::privateTemporaryFolder().value_or(QDir::tempPath()) +
                       QStringLiteral("/bench-XXXXXX")};
    std::unique_ptr<VdirFixture> empty;
    std::unique_ptr<VdirFixture> flooded;
    Date now = SystemClock::shared().now();

    Stores() {
        empty = std::make_unique<VdirFixture>(base.path());
        empty->calendar(QStringLiteral("home"));
        flooded = std::make_unique<VdirFixture>(base.path());
        flooded->calendar(QStringLiteral("home"));
        const QString today = DateTime::toQDateTime(*zone.startOfDay(now))
                                  .toUTC()
                                  .toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
        QStringList lines;
        for (int i = 0; i < 100; ++i) {
            lines += VdirFixture::event(QStringLiteral("flood-%1").arg(i),
                                        {QStringLiteral("SUMMARY:Flood %1").arg(i),
                                         QStringLiteral("DTSTART:") + today,
                                         QStringLiteral("RRULE:FREQ=SECONDLY")});
        }
        flooded->item(QStringLiteral("home/flood.ics"), lines);
    }

    static Stores& shared() {
        static Stores stores;
        return stores;
    }
};

void BM_EmptyStoreCold(benchmark::State& state) {
    Stores& stores = Stores::shared();
    for (auto _ : state) {
        CalendarReader reader;
        benchmark::DoNotOptimize(reader.read(stores.empty->root(), stores.now, zone));
    }
}
BENCHMARK(BM_EmptyStoreCold)->Unit(benchmark::kMillisecond);

void BM_RepeatFloodCold(benchmark::State& state) {
    Stores& stores = Stores::shared();
    for (auto _ : state) {
        CalendarReader reader;
        benchmark::DoNotOptimize(reader.read(stores.flooded->root(), stores.now, zone));
    }
}
BENCHMARK(BM_RepeatFloodCold)->Unit(benchmark::kMillisecond);

} // namespace
