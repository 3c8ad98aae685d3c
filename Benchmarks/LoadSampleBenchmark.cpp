// Cost of one load sample on this machine: the readings the monitor makes on the main thread.
#include "NotchCore/Support/Clock.h"
#include "NotchCore/System/LoadMonitor.h"
#include "NotchCore/System/SystemLoadSource.h"

#include <benchmark/benchmark.h>

using namespace quillmere;

namespace {

// Moves on by a fixed step whenever asked, so every refresh is due and reads the disk too.
class SteppingClock final : public Clock {
public:
    Date now() const override { return 0; }
    double monotonic() const override { return seconds_ += 30; }

private:
    mutable double seconds_ = 0;
};

void BM_OneSample(benchmark::State& state) {
    SteppingClock clock;
    LoadMonitor monitor(std::make_shared<SystemLoadSource>(), clock);
    monitor.start();
    for (auto _ : state) {
        monitor.refresh();
    }
    benchmark::DoNotOptimize(monitor.snapshot());
}
BENCHMARK(BM_OneSample);

void BM_Readings(benchmark::State& state) {
    SystemLoadSource source;
    for (auto _ : state) {
        switch (state.range(0)) {
        case 0:
            benchmark::DoNotOptimize(source.cpuTicks());
            break;
        case 1:
            benchmark::DoNotOptimize(source.memory());
            break;
        case 2:
            benchmark::DoNotOptimize(source.networkBytes());
            break;
        default:
            benchmark::DoNotOptimize(source.disk());
            break;
        }
    }
    static const char* const names[] = {"cpu", "memory", "network", "disk"};
    state.SetLabel(names[state.range(0)]);
}
BENCHMARK(BM_Readings)->DenseRange(0, 3);

} // namespace
