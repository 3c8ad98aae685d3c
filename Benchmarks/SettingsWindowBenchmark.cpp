// The settings window's speed goals: first show to first paint under 150 ms, a section switch or a
// theme change repainted under 30 ms, and a keystroke in a focus-shortcut field, saving included,
// under 5 ms. The system probe of the about section runs on a worker and is not measured here.
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/Settings/Preferences.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/State/NotchState.h"
#include "NotchCore/Support/MemoryDefaultsStore.h"
#include "NotchUI/Settings/NotificationsSection.h"
#include "NotchUI/Settings/SettingsView.h"
#include "NotchUI/Settings/SettingsWindowController.h"
#include "OffscreenApplication.h"

#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

#include <benchmark/benchmark.h>

using namespace quillmere;

namespace {

// The application exists before any member below is made.
struct Application {
    Application() { ensureOffscreenApplication("bench_SettingsWindowBenchmark"); }
};

struct Fixture : Application {
    Fixture() {
        // The environment's settings go to the in-memory store, and its two queries answer at
        // once: an empty availability list and a fixed 670,000,000 bytes, so no pass waits on
        // them.
        environment.defaults = &store;
        environment.availability = [] { return QList<PrivateAPI::Row>(); };
        environment.modelBytes = [] { return std::uint64_t{670'000'000}; };
    }

    // Paints `widget` and everything in it once.
    static void paint(QWidget& widget) {
        // Pixels are one to one here, unlike the doubled frames of the page benchmarks, and the
        // image is made on every call, so its allocation is inside each measured paint.
        QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        widget.render(&painter);
    }

    // Members are built in declaration order, so `store` exists before `preferences` takes it and
    // `notch` before `model` does.
    MemoryDefaultsStore store;
    NotchState notch{{QRectF(0, 0, 1512, 982), QRectF(661, 0, 190, 32), false},
                     Appearance::shared()};
    AppModel model{notch};
    Preferences preferences{store};
    SettingsActions actions;
    SettingsEnvironment environment;
};

void BM_SettingsFirstShowToPaint(benchmark::State& state) {
    Fixture fixture;
    for (auto _ : state) {
        // Each pass builds, shows and paints a new window; closing is kept out of the time, but
        // the controller's destruction at the end of the loop body runs after timing resumes and
        // is counted.
        SettingsWindowController controller(fixture.model, fixture.preferences, fixture.actions,
                                            fixture.environment);
        controller.show(SettingsTab::general);
        Fixture::paint(*controller.window());
        state.PauseTiming();
        controller.close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SettingsFirstShowToPaint)->Unit(benchmark::kMillisecond);

void BM_SettingsSectionSwitch(benchmark::State& state) {
    Fixture fixture;
    SettingsView view(fixture.model, fixture.preferences, fixture.actions, fixture.environment,
                      SettingsTab::general);
    view.resize(660, 480);
    view.show();
    // The view starts on general, so `next++ % 5` goes modules, notifications, voice, standby,
    // general, modules…; no two passes in a row ask for the same tab, and each one is a real
    // switch.
    const SettingsTab tabs[] = {SettingsTab::modules, SettingsTab::notifications,
                                SettingsTab::voice, SettingsTab::standby, SettingsTab::general};
    int next = 0;
    for (auto _ : state) {
        view.setTab(tabs[next++ % 5]);
        Fixture::paint(view);
    }
}
BENCHMARK(BM_SettingsSectionSwitch)->Unit(benchmark::kMillisecond);

void BM_SettingsThemeChange(benchmark::State& state) {
    Fixture fixture;
    SettingsView view(fixture.model, fixture.preferences, fixture.actions, fixture.environment,
                      SettingsTab::modules);
    view.resize(660, 480);
    view.show();
    // With the theme following the system, the loop flips the system between dark and light,
    // starting with dark on the first pass.
    Appearance::shared().setTheme(NotchTheme::system);
    bool dark = false;
    for (auto _ : state) {
        Appearance::shared().setSystemIsDark(dark = !dark);
        Fixture::paint(view);
    }
    // The shared appearance outlives this benchmark and the others in the program use it, so it is
    // reset afterwards.
    Appearance::shared().reset();
}
BENCHMARK(BM_SettingsThemeChange)->Unit(benchmark::kMillisecond);

void BM_SettingsShortcutKeystroke(benchmark::State& state) {
    Fixture fixture;
    SettingsView view(fixture.model, fixture.preferences, fixture.actions, fixture.environment,
                      SettingsTab::notifications);
    view.resize(660, 480);
    view.show();
    // The view was opened on the notifications tab, so its current section is cast to that type to
    // reach the shortcut field.
    auto* section = qobject_cast<NotificationsSection*>(view.section());
    QLineEdit* field = section->onField();
    field->setFocus();
    int typed = 0;
    for (auto _ : state) {
        // Odd passes type 'a' and even passes send Backspace, so the field's text gains and loses
        // one character in turn instead of growing over the run.
        const bool letter = ++typed % 2;
        QKeyEvent press(QEvent::KeyPress, letter ? Qt::Key_A : Qt::Key_Backspace, Qt::NoModifier,
                        letter ? QStringLiteral("a") : QString());
        // sendEvent delivers the key press at once, so the field's handling, saving included,
        // finishes inside the timed pass.
        QCoreApplication::sendEvent(field, &press);
    }
}
BENCHMARK(BM_SettingsShortcutKeystroke)->Unit(benchmark::kMicrosecond);

} // namespace
