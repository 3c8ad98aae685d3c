// The notch window's speed goals on the software raster: one frame of the open panel (the root
// view painted at its open size with the sample scene, the player page included) in at most 1 ms
// (median) even while every core is busy, and the start of the opening (what runs when the hover
// delay ends: the panel state expands and the root view makes its content and retargets its
// springs) well within one 16 ms frame. No frame may hand work to Qt's raster thread pool: on a
// busy machine waiting for its threads costs more than the work. Each benchmark counts the pool's
// threads that appeared while it ran ("pooled_threads"); the frames report their median.
//
// The opening's frames (OpeningFrames; /1 under a compositor, /0 without one, where the
// window is cut to the outline and an opaque panel is drawn straight) cost at most twice a steady frame painted back to back
// (ExpandedFrame; OpeningFrames paints such frames too and reports "steady_ratio"), and a
// page change (PageTurn: the main thread's CPU time from the turn until its animation has ended,
// every frame painted) at most 60 ms: the panel's look is laid out of parts, never blurred or
// scaled per frame, and its content is drawn from one picture while the panel moves around it.
//
// Steady frames are painted back to back. The opening's frames come one per 16 ms, from the
// springs' own timer; the loop waits for them awake, without sleeping, so that neither kind pays
// for a processor that dozed off. Even so, the first thing done after the event loop costs more
// than the same thing done again: ExpandedFramePaced paints steady frames at the opening's pace,
// shown beside them. It is no anchor for the opening: a steady frame paints the live page's
// widgets, an opening frame draws the content from one picture.
//
// Under load as the goal says: `stress-ng --cpu 8 &` (as many workers as cores), then run
// bench_ExpandFrameBenchmark; end stress-ng afterwards.
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/State/NotchState.h"
#include "NotchCore/Support/SystemClock.h"
#include "NotchUI/NotchRootView.h"
#include "NotchUI/PageContent.h"
#include "NotchUI/Pages/PlayerPage.h"
#include "RasterPool.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <vector>

using namespace quillmere;

namespace {

// An offscreen application whose settings live in a throw-away folder.
void ensureApplication() {
    static QTemporaryDir home;
    static bool ready = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            qputenv(name, (home.path() + QLatin1Char('/') + QLatin1String(name)).toLocal8Bit());
        }
        static int argc = 1;
        static char name[] = "bench_ExpandFrameBenchmark";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
        return true;
    }();
    (void)ready;
}

// Waits, awake, until `since` is `milliseconds` old, then lets the event loop run once: the
// processor neither sleeps nor leaves the caches to other work meanwhile.
void awaitFrame(const QElapsedTimer& since, qint64 milliseconds) {
    while (since.elapsed() < milliseconds) {
    }
    QCoreApplication::processEvents();
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

struct Scene {
    Scene() {
        PageContent::setMaker(NotchPage::player,
                              [](AppModel& model) -> QWidget* { return new PlayerPage(model); });
        model.loadSampleData(SystemClock::shared().now());
        view = std::make_unique<NotchRootView>(model);
        view->resize(620, 360);
    }
    // The panel open on the player page, at rest.
    void openAtRest() {
        state.expand(NotchPage::player);
        view->finishAnimations();
    }
    ~Scene() {
        view.reset();
        PageContent::setMaker(NotchPage::player, nullptr);
    }
    NotchState state{{QRectF(0, 0, 1512, 982), QRectF(661, 0, 190, 32), false},
                     Appearance::shared()};
    AppModel model{state};
    std::unique_ptr<NotchRootView> view;
};

// Paints the root view and its content as one frame of the window.
struct Frame {
    QImage image{620, 360, QImage::Format_ARGB32_Premultiplied};
    double paint(QWidget& view) {
        QElapsedTimer timer;
        timer.start();
        image.fill(Qt::transparent);
        QPainter painter(&image);
        view.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
        return timer.nsecsElapsed() / 1e6;
    }
};

void ExpandedFrame(benchmark::State& run) {
    ensureApplication();
    Scene scene;
    scene.openAtRest();
    Frame frame;
    const test::RasterPool pool;
    std::vector<double> times;
    for (auto _ : run) {
        times.push_back(frame.paint(*scene.view));
    }
    run.counters["median_ms"] = median(times);
    run.counters["pooled_threads"] = pool.threadsStarted();
}
BENCHMARK(ExpandedFrame)->Unit(benchmark::kMillisecond);

// Steady frames at the opening's pace: one per 16 ms, each after the event loop has run.
void ExpandedFramePaced(benchmark::State& run) {
    ensureApplication();
    Scene scene;
    scene.openAtRest();
    Frame frame;
    frame.paint(*scene.view);
    const test::RasterPool pool;
    std::vector<double> times;
    QElapsedTimer since;
    since.start();
    for (auto _ : run) {
        awaitFrame(since, 16);
        since.restart();
        times.push_back(frame.paint(*scene.view));
    }
    run.counters["median_ms"] = median(times);
    run.counters["pooled_threads"] = pool.threadsStarted();
}
BENCHMARK(ExpandedFramePaced)->Iterations(60)->Unit(benchmark::kMillisecond);

// The frames of the opening animation, painted as the springs move: from the collapsed notch to
// the open panel on the player page.
void OpeningFrames(benchmark::State& run) {
    ensureApplication();
    Appearance::shared().setSpeed(MotionSpeed::regular);
    Scene scene;
    // Argument 0: the window as drawn without a compositor, cut to the outline.
    scene.view->setComposited(run.range(0) != 0);
    Frame frame;
    frame.paint(*scene.view);
    const test::RasterPool pool;
    std::vector<double> times;
    for (auto _ : run) {
        scene.state.expand(NotchPage::player);
        QElapsedTimer since;
        since.start();
        while (scene.view->isAnimating()) {
            // The springs move on their own timer, all in one step per frame; a frame is
            // painted for each step.
            const QRectF before = scene.view->panelRect();
            awaitFrame(since, 15);
            if (scene.view->panelRect() != before) {
                since.restart();
                times.push_back(frame.paint(*scene.view));
            }
        }
        run.PauseTiming();
        scene.state.collapse();
        scene.view->finishAnimations();
        QCoreApplication::processEvents(); // drops the content that faded out
        frame.paint(*scene.view);
        run.ResumeTiming();
    }
    run.counters["frames"] = double(times.size()) / run.iterations();
    run.counters["median_ms"] = median(times);
    run.counters["pooled_threads"] = pool.threadsStarted();
    // The steady frame of the same scene, painted back to back in the same run.
    scene.openAtRest();
    frame.paint(*scene.view);
    std::vector<double> steady;
    for (int i = 0; i < 200; ++i) {
        steady.push_back(frame.paint(*scene.view));
    }
    run.counters["steady_median_ms"] = median(steady);
    run.counters["steady_ratio"] = median(times) / std::max(median(steady), 1e-9);
}
BENCHMARK(OpeningFrames)->Arg(1)->Arg(0)->Iterations(6)->Unit(benchmark::kMillisecond);

double threadCpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// A page change on the open panel, from the player to the calendar page and back (the pages
// differ in height), with a frame painted for each step of the springs: the main thread's CPU
// time per change.
void PageTurn(benchmark::State& run) {
    ensureApplication();
    Appearance::shared().setSpeed(MotionSpeed::regular);
    Scene scene;
    scene.openAtRest();
    Frame frame;
    frame.paint(*scene.view);
    const test::RasterPool pool;
    std::vector<double> cpu;
    int frames = 0;
    bool forward = true;
    for (auto _ : run) {
        const double start = threadCpuMilliseconds();
        scene.model.showPage(forward ? NotchPage::calendar : NotchPage::player);
        forward = !forward;
        while (scene.view->isAnimating()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            frame.paint(*scene.view);
            ++frames;
        }
        cpu.push_back(threadCpuMilliseconds() - start);
    }
    run.counters["frames"] = double(frames) / run.iterations();
    run.counters["cpu_ms"] = median(cpu);
    run.counters["pooled_threads"] = pool.threadsStarted();
}
BENCHMARK(PageTurn)->Unit(benchmark::kMillisecond);

void OpeningStarts(benchmark::State& run) {
    ensureApplication();
    Scene scene;
    for (auto _ : run) {
        scene.state.expand();
        run.PauseTiming();
        scene.state.collapse();
        scene.view->finishAnimations();
        QCoreApplication::processEvents(); // drops the content that faded out
        run.ResumeTiming();
    }
}
BENCHMARK(OpeningStarts)->Unit(benchmark::kMillisecond);

} // namespace
