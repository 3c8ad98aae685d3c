// The control page's speed goals: the page painted at the panel's expanded size with the sample
// scene under 4 ms; `SystemControls::refresh()` over the live bridge under 1 ms, with no D-Bus
// round trip (it runs at every 0.5 s tick while the page is open); one brightness drag step under
// 3 ms.
#include "FakeSystemBridge.h"
#include "ManualClock.h"
#include "OffscreenApplication.h"
#include "PagePaint.h"
#include "QuietLoadSource.h"
#include "RecordingSoundPlayer.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/State/NotchState.h"
#include "NotchCore/Support/MemoryDefaultsStore.h"
#include "NotchCore/System/LiveSystemBridge.h"
#include "NotchCore/System/SystemControls.h"
#include "NotchUI/Components/MiniSlider.h"
#include "NotchUI/Components/SliderRow.h"
#include "NotchUI/Pages/ControlPage.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QRectF>

#include <benchmark/benchmark.h>

using namespace quillmere;

namespace {

// Hands back an empty task and never calls the function, so nothing the model or page schedules
// runs while a benchmark measures.
class IdleScheduler final : public Scheduler {
public:
    ScheduledTask after(double, std::function<void()>) override { return ScheduledTask(); }
    ScheduledTask every(double, double, std::function<void()>) override { return ScheduledTask(); }
};

// The sample scene on a fake machine: every tile, three sliders.
struct Scene {
    // The fake is set up before it is moved into the model's environment. The raw pointer stays
    // usable because the model owns the fake for the scene's lifetime.
    Scene() {
        auto owned = std::make_unique<test::FakeSystemBridge>();
        machine = owned.get();
        machine->access = BluetoothAccess::ready;
        machine->lockable = true;
        machine->display = 0.7f;
        machine->keyboard = 0.3f;
        machine->outputs = {AudioOutput{1, QStringLiteral("Built-in Speakers"), true, 0},
                            AudioOutput{2, QStringLiteral("Wireless Earbuds"), false, 0}};
        model = std::make_unique<AppModel>(
            notch,
            AppModel::Environment{clock, scheduler, appearance, defaults, sounds.player,
                                  std::make_shared<test::QuietLoadSource>(), std::move(owned)});
        model->setNetwork(
            {true, true, false, QStringLiteral("Home"), 2, QStringLiteral("wlan0"), true});
        model->setPower(PowerInfo{76, false, false, std::nullopt, 12000});
        // Reads the two outputs from the fake before the page is built.
        model->controls().refreshOutputs();
        page = std::make_unique<ControlPage>(*model, &scheduler);
        page->resize(notch.expandedSize().toSize());
        page->show();
    }
    test::ManualClock clock{0};
    IdleScheduler scheduler;
    MemoryDefaultsStore defaults;
    Appearance appearance{defaults};
    // The notch rectangle is centred on the screen: (1512 − 190) / 2 = 661.
    NotchState notch{{QRectF(0, 0, 1512, 982), QRectF(661, 0, 190, 32), true}, appearance};
    test::RecordingSoundPlayer sounds;
    test::FakeSystemBridge* machine = nullptr;
    // The model and page are declared last, so they are built after the clock, scheduler,
    // defaults, appearance and notch they take by reference. They are destroyed first, page before
    // model.
    std::unique_ptr<AppModel> model;
    std::unique_ptr<ControlPage> page;
};

void BM_ControlPagePaint(benchmark::State& state) {
    ensureOffscreenApplication("bench_ControlPageBenchmark");
    Scene scene;
    paintEachIteration(state, *scene.page);
}
BENCHMARK(BM_ControlPagePaint)->Unit(benchmark::kMillisecond);

void BM_RefreshOverTheLiveBridge(benchmark::State& state) {
    ensureOffscreenApplication("bench_ControlPageBenchmark");
    // No scene and no fake here: the benchmark measures only what refresh() itself costs on
    // repeated calls.
    SystemControls controls;
    for (auto _ : state) {
        controls.refresh();
    }
}
BENCHMARK(BM_RefreshOverTheLiveBridge)->Unit(benchmark::kMicrosecond);

void BM_BrightnessDragStep(benchmark::State& state) {
    ensureOffscreenApplication("bench_ControlPageBenchmark");
    Scene scene;
    MiniSlider* slider = scene.page->displayRow()->slider();
    // The drag starts at 20% of the slider's width, at its vertical centre.
    const QPointF start(slider->width() * 0.2, slider->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, start, slider->mapToGlobal(start), Qt::LeftButton,
                      Qt::LeftButton, {});
    // The press is sent once, before timing, so every measured step is a move with the left button
    // held.
    QCoreApplication::sendEvent(slider, &press);
    int step = 0;
    for (auto _ : state) {
        // The step cycles through 100 positions from 20% up to 0.2 + 0.6 × 99/100 = 79.4% of the
        // width, then jumps back to 20%. Each step therefore gives a new value.
        const QPointF at(slider->width() * (0.2 + 0.6 * (step++ % 100) / 100.0), start.y());
        QMouseEvent move(QEvent::MouseMove, at, slider->mapToGlobal(at), Qt::NoButton,
                         Qt::LeftButton, {});
        QCoreApplication::sendEvent(slider, &move);
        // The whole page is rendered after each move, so a step's time covers both the value
        // change and the repaint it causes.
        QImage image(scene.page->size(), QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        scene.page->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    }
}
BENCHMARK(BM_BrightnessDragStep)->Unit(benchmark::kMillisecond);

} // namespace
