// The notch window's speed goals on the software raster: one frame of the expand animation (the
// root view painted at its open size with the sample scene) under 4 ms, and the start of the
// opening (what runs when the hover delay ends: the panel state expands and the root view makes
// its content and retargets its springs) well within one 16 ms frame.
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/State/NotchState.h"
#include "NotchCore/Support/SystemClock.h"
#include "NotchUI/NotchRootView.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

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

struct Scene {
    Scene() {
        model.loadSampleData(SystemClock::shared().now());
        view.resize(620, 360);
    }
    NotchState state{{QRectF(0, 0, 1512, 982), QRectF(661, 0, 190, 32), false},
                     Appearance::shared()};
    AppModel model{state};
    NotchRootView view{model};
};

void ExpandedFrame(benchmark::State& run) {
    ensureApplication();
    Scene scene;
    scene.state.expand(NotchPage::player);
    scene.view.finishAnimations();
    QImage frame(620, 360, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : run) {
        frame.fill(Qt::transparent);
        QPainter painter(&frame);
        scene.view.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        painter.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(ExpandedFrame)->Unit(benchmark::kMillisecond);

void OpeningStarts(benchmark::State& run) {
    ensureApplication();
    Scene scene;
    for (auto _ : run) {
        scene.state.expand();
        run.PauseTiming();
        scene.state.collapse();
        scene.view.finishAnimations();
        QCoreApplication::processEvents(); // drops the content that faded out
        run.ResumeTiming();
    }
}
BENCHMARK(OpeningStarts)->Unit(benchmark::kMillisecond);

} // namespace
