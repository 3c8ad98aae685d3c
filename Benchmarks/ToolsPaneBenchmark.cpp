// Painting the tools page's panes on the software raster at the regular scale: the whole
// calculator, timer and load pane as a first frame does, the timer's dial as every 0.5 s tick
// repaints it, and a typed calculator key from the model to the painted main line. The goals:
// each pane under 2 ms a frame, a keystroke well inside one 16 ms frame.
#include "ManualClock.h"
#include "OffscreenApplication.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/Support/QtScheduler.h"
#include "NotchCore/System/LoadMonitor.h"
#include "NotchCore/Tools/CalculatorModel.h"
#include "NotchCore/Tools/TimerService.h"
#include "NotchUI/Pages/CalculatorPane.h"
#include "NotchUI/Pages/LoadPane.h"
#include "NotchUI/Pages/TimerDial.h"
#include "NotchUI/Pages/TimerPane.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace quillmere;

namespace {

// The tools page's pane area at the regular scale.
const QSize paneSize(430, 207);

void ensureApplication() {
    static const bool ready = [] {
        ensureOffscreenApplication("bench_ToolsPaneBenchmark");
        // Values land at once: a frame paints the final state, not an animation step.
        Appearance::shared().setSpeed(MotionSpeed::off);
        return true;
    }();
    (void)ready;
}

// A machine with figures in every field and a full history.
class SampleLoadSource final : public LoadSource {
public:
    std::optional<Ticks> cpuTicks() override {
        ++n;
        busy += 20 + 15 * (n % 7);
        total += 100;
        return Ticks{busy, total};
    }
    std::optional<Memory> memory() override { return Memory{11ull << 30, 16ull << 30}; }
    std::optional<NetworkBytes> networkBytes() override {
        received += 2'400'000;
        sent += 180'000;
        return NetworkBytes{received, sent};
    }
    std::optional<Disk> disk() override { return Disk{212ull << 30, 500ull << 30}; }

    int n = 0;
    double busy = 0, total = 0;
    std::uint64_t received = 0, sent = 0;
};

void paintInto(QWidget& widget, QImage& frame) {
    frame.fill(QColor(24, 24, 27));
    QPainter painter(&frame);
    widget.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
}

QImage frameFor(const QSize& size, qreal ratio) {
    QImage frame(size * ratio, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(ratio);
    return frame;
}

void paintCalculatorPane(benchmark::State& state) {
    ensureApplication();
    CalculatorModel model;
    for (const char* key :
         {"1", "2", "3", "4", "5", "*", "2", "=", "7", "/", "8", "=", "(", "4", "+"}) {
        model.key(QString::fromLatin1(key));
    }
    CalculatorPane pane(model);
    pane.resize(paneSize);
    QImage frame = frameFor(paneSize, static_cast<qreal>(state.range(0)));
    for (auto _ : state) {
        paintInto(pane, frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(paintCalculatorPane)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void paintTimerPane(benchmark::State& state) {
    ensureApplication();
    test::ManualClock clock(700000000);
    QtScheduler scheduler;
    TimerService service(clock, scheduler);
    service.startPomodoro();
    clock.advance(400);
    service.tick();
    TimerPane pane(service);
    pane.resize(paneSize);
    QImage frame = frameFor(paneSize, static_cast<qreal>(state.range(0)));
    for (auto _ : state) {
        paintInto(pane, frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(paintTimerPane)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// What one tick of a running timer costs: the service publishes, the dial takes the new time
// and repaints its own square.
void timerTick(benchmark::State& state) {
    ensureApplication();
    test::ManualClock clock(700000000);
    QtScheduler scheduler;
    TimerService service(clock, scheduler);
    service.start(24 * 3600 - 1);
    TimerPane pane(service);
    pane.resize(paneSize);
    TimerDial& dial = *pane.dial();
    QImage frame = frameFor(dial.size(), static_cast<qreal>(state.range(0)));
    for (auto _ : state) {
        clock.advance(0.5);
        service.tick();
        paintInto(dial, frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(timerTick)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void paintLoadPane(benchmark::State& state) {
    ensureApplication();
    test::ManualClock clock(700000000);
    LoadMonitor monitor(std::make_shared<SampleLoadSource>(), clock);
    monitor.systemUptime = [] { return 3 * 86400.0 + 5 * 3600; };
    monitor.start();
    for (int i = 0; i < LoadMonitor::historyLength; ++i) {
        clock.advance(2);
        monitor.refresh();
    }
    LoadPane pane(monitor);
    pane.resize(paneSize);
    QImage frame = frameFor(paneSize, static_cast<qreal>(state.range(0)));
    for (auto _ : state) {
        paintInto(pane, frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(paintLoadPane)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// A typed key: the model takes it, the pane hears of it, and the main line paints again.
void calculatorKeystroke(benchmark::State& state) {
    ensureApplication();
    CalculatorModel model;
    CalculatorPane pane(model);
    pane.resize(paneSize);
    QWidget& line = *pane.mainLine();
    QImage frame = frameFor(line.size(), static_cast<qreal>(state.range(0)));
    int typed = 0;
    for (auto _ : state) {
        // A line of up to 24 characters, then back to empty: every length gets its fit.
        model.key(typed++ % 25 == 24 ? QStringLiteral("c") : QStringLiteral("7"));
        paintInto(line, frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(calculatorKeystroke)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace
