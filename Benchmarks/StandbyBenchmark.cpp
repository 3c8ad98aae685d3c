// The standby screen on the software raster and what keeps it up to date. Goals: a 1920 × 1080
// screen with a track repaints in under 8 ms; a second's tick repaints far less; a tint from the
// cache in under 1 µs, from a 1000 × 1000 JPEG in under 10 ms; a hidden watcher's poll is one X
// round trip (the idle read), every 2 s.
#include "NotchCore/Notifications/NotificationSoundPlayer.h"
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/Standby/ScreenSaverIdleTime.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/State/NotchState.h"
#include "NotchCore/Support/MemoryDefaultsStore.h"
#include "NotchCore/Support/QtScheduler.h"
#include "NotchCore/Support/SystemClock.h"
#include "NotchCore/System/LoadSource.h"
#include "NotchCore/System/SystemBridge.h"
#include "NotchUI/Components/ArtworkCache.h"
#include "NotchUI/Standby/ArtworkTint.h"
#include "NotchUI/Standby/StandbyScreen.h"
#include "OffscreenApplication.h"

#include "SampleCover.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <xcb/xcb.h>

using namespace quillmere;

namespace {

void ensureApplication() {
    static const bool ready = [] {
        ensureOffscreenApplication("bench_StandbyBenchmark");
        Appearance::shared().setSpeed(MotionSpeed::off);
        return true;
    }();
    (void)ready;
}

QByteArray jpeg(int side) {
    QImage image(side, side, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, side, side);
    gradient.setColorAt(0, QColor(250, 120, 60));
    gradient.setColorAt(1, QColor(90, 40, 200));
    painter.fillRect(image.rect(), gradient);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

// A model with a playing track and a standby screen over it, at full HD.
struct Scene {
    Scene() {
        NowPlayingInfo track;
        track.title = QStringLiteral("Северное сияние");
        track.artist = QStringLiteral("Оркестр ветра");
        track.appName = QStringLiteral("Проигрыватель");
        track.duration = 200;
        track.elapsed = 50;
        track.isPlaying = true;
        track.capturedAt = SystemClock::shared().now();
        track.artworkData = jpeg(600);
        model.setNowPlaying(track);
        view.resize(1920, 1080);
        ArtworkCache::shared().waitForDecodes();
        QCoreApplication::processEvents();
    }

    MemoryDefaultsStore defaults;
    Appearance appearance{defaults};
    NotchState state{{QRectF(0, 0, 1920, 1080), QRectF(865, 0, 190, 32), false}, appearance};
    AppModel model{state, AppModel::Environment{
                              SystemClock::shared(), QtScheduler::shared(), appearance, defaults,
                              NotificationSoundPlayer::shared(), nullptr, nullptr}};
    StandbyScreen view{model, StandbyScreen::defaultHint(), SystemClock::shared(),
                       QtScheduler::shared()};
    QImage frame{1920, 1080, QImage::Format_RGB32};
};

// The hidden watcher's poll reads the idle time (one X round trip) and the lock state the
// notifications keep (no call); nothing else runs before the delay has passed.
// Opened before main(): the X connection of the idle read, as the application's would be.
xcb_connection_t* const display = xcb_connect(nullptr, nullptr);

void BM_HiddenPollIdleRead(benchmark::State& state) {
    if (xcb_connection_has_error(display)) {
        state.SkipWithError("needs an X display");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(ScreenSaverIdleTime::seconds(display));
    }
}
BENCHMARK(BM_HiddenPollIdleRead)->Unit(benchmark::kMicrosecond);

void BM_StandbyFullRepaint(benchmark::State& state) {
    ensureApplication();
    Scene scene;
    for (auto _ : state) {
        scene.view.render(&scene.frame, QPoint(), QRegion(), QWidget::DrawChildren);
        benchmark::DoNotOptimize(scene.frame.constBits());
    }
}
BENCHMARK(BM_StandbyFullRepaint)->Unit(benchmark::kMillisecond);

// What a second's tick repaints: the progress row.
void BM_StandbySecondRepaint(benchmark::State& state) {
    ensureApplication();
    Scene scene;
    const auto place = StandbyScreen::layout(QSizeF(1920, 1080), true, true);
    const QRect row =
        QRectF(place.card.left(), place.card.bottom() - 40, place.card.width(), 40).toAlignedRect();
    for (auto _ : state) {
        scene.view.render(&scene.frame, row.topLeft(), QRegion(row), QWidget::DrawChildren);
        benchmark::DoNotOptimize(scene.frame.constBits());
    }
}
BENCHMARK(BM_StandbySecondRepaint)->Unit(benchmark::kMicrosecond);

void BM_TintHit(benchmark::State& state) {
    ensureApplication();
    const std::optional<QByteArray> data = jpeg(1000);
    ArtworkTint::color(data);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ArtworkTint::color(data));
    }
}
BENCHMARK(BM_TintHit)->Unit(benchmark::kNanosecond);

void BM_TintMiss1000Jpeg(benchmark::State& state) {
    ensureApplication();
    const std::optional<QByteArray> data = jpeg(1000);
    for (auto _ : state) {
        ArtworkTint::clearCache();
        benchmark::DoNotOptimize(ArtworkTint::color(data));
    }
}
BENCHMARK(BM_TintMiss1000Jpeg)->Unit(benchmark::kMillisecond);

} // namespace
