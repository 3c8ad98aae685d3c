// The appearance and navigation sections, the panel previews and the welcome view. Goals: each
// preview paints in under 2 ms once its picture is made (the blur is kept with it); a setting
// change updates a section within 16 ms; building the navigation section never waits for the
// desktop's shortcuts; a welcome evaluation takes under 2 ms.
#include "NotchCore/Notifications/NotificationSoundPlayer.h"
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/Settings/Preferences.h"
#include "NotchCore/Setup/SetupChecklist.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/State/NotchState.h"
#include "NotchCore/Support/MemoryDefaultsStore.h"
#include "NotchCore/Support/QtScheduler.h"
#include "NotchCore/Support/SystemClock.h"
#include "NotchCore/System/LoadSource.h"
#include "NotchCore/System/SystemBridge.h"
#include "NotchUI/Settings/AppearanceSection.h"
#include "NotchUI/Settings/ClosedPreview.h"
#include "NotchUI/Settings/NavigationSection.h"
#include "NotchUI/Settings/NotchPreview.h"
#include "NotchUI/Setup/WelcomeView.h"
#include "OffscreenApplication.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

using namespace quillmere;

namespace {

void ensureApplication() {
    static const bool ready = [] {
        ensureOffscreenApplication("bench_SettingsWelcomeBenchmark");
        return true;
    }();
    (void)ready;
}

// The central model over settings in memory and no machine.
struct Harness {
    MemoryDefaultsStore defaults;
    NotchState state{{QRectF(0, 0, 1920, 1080), QRectF(865, 0, 190, 32), false},
                     Appearance::shared()};
    AppModel model{state, AppModel::Environment{
                              SystemClock::shared(), QtScheduler::shared(), Appearance::shared(),
                              defaults, NotificationSoundPlayer::shared(), nullptr, nullptr}};
};

void paint(QWidget& widget, QImage& target) {
    QPainter painter(&target);
    widget.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
}

// A repaint of the panel miniature whose look did not change: one kept picture copied.
void BM_NotchPreviewRepaint(benchmark::State& state) {
    ensureApplication();
    Appearance::shared().setTheme(state.range(0) ? NotchTheme::glass : NotchTheme::black);
    NotchPreview preview;
    preview.resize(612, 190);
    QImage target(preview.size() * 2, QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(2);
    paint(preview, target);
    for (auto _ : state) {
        paint(preview, target);
    }
    Appearance::shared().reset();
}
BENCHMARK(BM_NotchPreviewRepaint)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The panel miniature after a change of its look: the picture made again, shadow and glass
// blurred.
void BM_NotchPreviewNewLook(benchmark::State& state) {
    ensureApplication();
    Appearance::shared().setTheme(state.range(0) ? NotchTheme::glass : NotchTheme::black);
    Appearance::shared().setShowsShadow(state.range(1) != 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(NotchPreview::picture(QSize(612, 190), 2));
    }
    Appearance::shared().reset();
}
BENCHMARK(BM_NotchPreviewNewLook)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMicrosecond);

void BM_ClosedPreviewPaint(benchmark::State& state) {
    ensureApplication();
    ClosedPreview preview;
    preview.resize(560, 40);
    QImage target(preview.size() * 2, QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(2);
    for (auto _ : state) {
        paint(preview, target);
    }
}
BENCHMARK(BM_ClosedPreviewPaint)->Unit(benchmark::kMicrosecond);

// One setting change reaching a shown appearance section: its rows, summaries and previews.
void BM_AppearanceSectionChange(benchmark::State& state) {
    ensureApplication();
    Appearance& appearance = Appearance::shared();
    AppearanceSection section(appearance);
    section.resize(612, section.sizeHint().height());
    section.show();
    QImage target(section.size(), QImage::Format_ARGB32_Premultiplied);
    bool glass = false;
    for (auto _ : state) {
        glass = !glass;
        appearance.setTheme(glass ? NotchTheme::glass : NotchTheme::black);
        paint(section, target);
    }
    appearance.reset();
}
BENCHMARK(BM_AppearanceSectionChange)->Unit(benchmark::kMillisecond);

// Building the navigation section while the desktop's shortcuts take a second to read.
void BM_NavigationSectionBuild(benchmark::State& state) {
    ensureApplication();
    Harness harness;
    for (auto _ : state) {
        NavigationSection section(Appearance::shared(), harness.model, [] {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            return QSet<SystemHotKeys::Assignment>();
        });
        benchmark::DoNotOptimize(section.freeList());
    }
}
BENCHMARK(BM_NavigationSectionBuild)->Unit(benchmark::kMillisecond)->Iterations(3);

// One setting change reaching the navigation section.
void BM_NavigationSectionChange(benchmark::State& state) {
    ensureApplication();
    Harness harness;
    NavigationSection section(Appearance::shared(), harness.model, {});
    section.resize(612, section.sizeHint().height());
    section.show();
    bool on = false;
    for (auto _ : state) {
        on = !on;
        Appearance::shared().setHotKey(on ? std::optional(HotKeyCombo{49, 0x1800}) : std::nullopt);
    }
    Appearance::shared().reset();
}
BENCHMARK(BM_NavigationSectionChange)->Unit(benchmark::kMicrosecond);

// One evaluation of the welcome view: the facts gathered, the checklist and its texts.
void BM_WelcomeEvaluation(benchmark::State& state) {
    ensureApplication();
    Harness harness;
    Preferences preferences(harness.defaults);
    WelcomeView view(harness.model, preferences, {}, {},
                     {[] { return false; }, [] { return std::optional<bool>(true); },
                      [] { return false; }, nullptr});
    for (auto _ : state) {
        benchmark::DoNotOptimize(WelcomeView::evaluate(view.input()));
    }
}
BENCHMARK(BM_WelcomeEvaluation)->Unit(benchmark::kMicrosecond);

// The same with the view's texts and rows brought up to date.
void BM_WelcomeReevaluate(benchmark::State& state) {
    ensureApplication();
    Harness harness;
    Preferences preferences(harness.defaults);
    WelcomeView view(harness.model, preferences, {}, {},
                     {[] { return false; }, [] { return std::optional<bool>(true); },
                      [] { return false; }, nullptr});
    for (auto _ : state) {
        view.reevaluate();
    }
}
BENCHMARK(BM_WelcomeReevaluate)->Unit(benchmark::kMicrosecond);

} // namespace
