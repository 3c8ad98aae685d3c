// The notch window on a real X display, built as the program builds it (the panel state, the
// model, the player page's maker, the root view and its window controller, frames sent as the
// program sends them), with a track playing:
// - the collapsed notch showing the track, and the open panel on the player page, each left
//   playing for PLAYBACK_SECONDS (default 10). Counters per second over every thread of the
//   process: CPU time in per cent of one CPU, wake-ups (voluntary and involuntary context
//   switches) and the frames painted (paint events of the view that bounces). The goals are at
//   most 0.5 % of a CPU and 64 wake-ups a second: one timer wake-up and one flush per 33 ms frame.
// - the opening of the panel: the threads of Qt's thread pool that appear while it opens (the
//   goal is none: the raster engine's helpers cost more than they save on a busy machine).
// The anchors run in the same process before them: a bare Qt Widgets window (one frameless
// 620×360 window at the top centre) left alone, and a bare 33 ms timer, the least any animation
// at that rate costs.
//
// Needs DISPLAY, e.g. `Xvfb :N -screen 0 1920x1080x24 -nolisten tcp &` and DISPLAY=:N; run it on a
// quiet machine, since other processes' preemptions count as wake-ups too.
#include "NotchCore/Geometry/NotchGeometry.h"
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/State/NotchActivity.h"
#include "NotchCore/State/NotchState.h"
#include "NotchUI/Activities/ActivityBar.h"
#include "NotchUI/Components/EqualizerView.h"
#include "NotchUI/NotchRootView.h"
#include "NotchUI/NotchWindowController.h"
#include "NotchUI/PageContent.h"
#include "NotchUI/Pages/PlayerPage.h"
#include "NotchUI/X11/X11FrameTransfer.h"
#include "PaintCounter.h"
#include "RasterPool.h"
#include "SampleCover.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>

#include <sys/resource.h>

using namespace quillmere;

namespace {

bool ensureApplication() {
    static QTemporaryDir home;
    static const bool ready = [] {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            return false;
        }
        qputenv("QT_QPA_PLATFORM", "xcb");
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            qputenv(name, (home.path() + QLatin1Char('/') + QLatin1String(name)).toLocal8Bit());
        }
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        X11FrameTransfer::usePlainRequests();
        static int argc = 1;
        static char name[] = "bench_NotchWindowBenchmark";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
        return true;
    }();
    return ready;
}

int seconds() {
    const int given = qEnvironmentVariableIntValue("PLAYBACK_SECONDS");
    return given > 0 ? given : 10;
}

void pump(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// What the process has used so far, over all its threads (those that ended included).
struct Usage {
    double cpu = 0;    // seconds
    long switches = 0; // voluntary and involuntary
    static Usage now() {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
        return {seconds(usage.ru_utime) + seconds(usage.ru_stime),
                usage.ru_nvcsw + usage.ru_nivcsw};
    }
};

// Lets the event loop run for the configured time and reports what it cost.
void measure(benchmark::State& run, QWidget* bouncing) {
    const test::PaintCounter frames(bouncing);
    const int duration = seconds();
    for (auto _ : run) {
        const Usage before = Usage::now();
        QElapsedTimer wall;
        wall.start();
        pump(duration * 1000);
        const double elapsed = wall.nsecsElapsed() / 1e9;
        const Usage after = Usage::now();
        run.counters["cpu_percent"] = 100 * (after.cpu - before.cpu) / elapsed;
        run.counters["wakeups_per_s"] = double(after.switches - before.switches) / elapsed;
        run.counters["frames_per_s"] = frames.count / elapsed;
    }
}

// The notch window as the program makes it, with a track playing.
struct Notch {
    Notch() {
        PageContent::setMaker(NotchPage::player,
                              [](AppModel& model) -> QWidget* { return new PlayerPage(model); });
        NowPlayingInfo track = NowPlayingInfo::placeholder();
        track.artworkData = test::sampleCover(600);
        track.isPlaying = true;
        model.setNowPlaying(track);
        model.present(NotchActivity::media(track));
        root = new NotchRootView(model);
        controller = std::make_unique<NotchWindowController>(state, root);
    }
    ~Notch() {
        controller.reset();
        PageContent::setMaker(NotchPage::player, nullptr);
    }

    NotchState state{NotchGeometry::shared().currentMetrics(), Appearance::shared()};
    AppModel model{state};
    NotchRootView* root = nullptr;
    std::unique_ptr<NotchWindowController> controller;
};

void BareWindow(benchmark::State& run) {
    if (!ensureApplication()) {
        run.SkipWithError("needs DISPLAY");
        return;
    }
    QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
    const QRect screen = QApplication::primaryScreen()->geometry();
    window.setGeometry(screen.center().x() - 310, screen.top(), 620, 360);
    window.show();
    pump(1000);
    measure(run, nullptr);
}
BENCHMARK(BareWindow)->Iterations(1)->Unit(benchmark::kSecond);

void BareTimer(benchmark::State& run) {
    if (!ensureApplication()) {
        run.SkipWithError("needs DISPLAY");
        return;
    }
    QTimer frames;
    frames.setInterval(33);
    frames.start();
    measure(run, nullptr);
}
BENCHMARK(BareTimer)->Iterations(1)->Unit(benchmark::kSecond);

void PlayingCollapsed(benchmark::State& run) {
    if (!ensureApplication()) {
        run.SkipWithError("needs DISPLAY");
        return;
    }
    Notch notch;
    pump(1500); // past the warm-up and the activity's entry
    if (!notch.root->activityBar()->activity()) {
        run.SkipWithError("the track shows no activity");
        return;
    }
    measure(run, notch.root->activityBar());
}
BENCHMARK(PlayingCollapsed)->Iterations(1)->Unit(benchmark::kSecond);

void PlayingOnThePlayerPage(benchmark::State& run) {
    if (!ensureApplication()) {
        run.SkipWithError("needs DISPLAY");
        return;
    }
    Notch notch;
    pump(500);
    notch.controller->show(NotchPage::player);
    pump(1500); // opened, and the bar's fade-out is over
    EqualizerView* equalizer = notch.root->findChild<EqualizerView*>();
    if (!equalizer || !equalizer->isBouncing()) {
        run.SkipWithError("the player page's equalizer does not bounce");
        return;
    }
    measure(run, equalizer);
}
BENCHMARK(PlayingOnThePlayerPage)->Iterations(1)->Unit(benchmark::kSecond);

int threads() {
    return int(QDir(QStringLiteral("/proc/self/task"))
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                   .size());
}

void Opening(benchmark::State& run) {
    if (!ensureApplication()) {
        run.SkipWithError("needs DISPLAY");
        return;
    }
    Notch notch;
    pump(1500);
    QThreadPool::globalInstance()->waitForDone(); // none left from making the cover
    pump(200);                                    // and gone from /proc
    const int pooledBefore = test::RasterPool::pooledThreads();
    const int threadsBefore = threads();
    for (auto _ : run) {
        notch.controller->show(NotchPage::player);
        pump(1000);
        run.PauseTiming();
        notch.state.collapse();
        pump(1000);
        run.ResumeTiming();
    }
    run.counters["pooled_threads"] = test::RasterPool::pooledThreads() - pooledBefore;
    run.counters["threads_added"] = threads() - threadsBefore;
}
BENCHMARK(Opening)->Iterations(3)->Unit(benchmark::kSecond);

} // namespace
