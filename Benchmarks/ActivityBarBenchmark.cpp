// Painting the collapsed notch with a live activity: the black notch outline and the bar's
// content beside the cut-out, one frame per iteration, on the software raster. The goal is well
// under 1 ms a frame.
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/State/NotchActivity.h"
#include "NotchUI/Activities/ActivityBar.h"
#include "NotchUI/Components/NotchShape.h"
#include "OffscreenApplication.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>

using namespace quillmere;

namespace {

// The notch is 185 by 32 before an activity widens it; the bar is sized to this width plus the
// activity's extra width.
constexpr double notchWidth = 185;
constexpr double notchHeight = 32;

// The static initializer runs once per process, however many of the twelve benchmark cases call
// it.
void ensureApplication() {
    static const bool ready = [] {
        ensureOffscreenApplication("bench_ActivityBarBenchmark");
        // Shown at once, without the entry transition.
        Appearance::shared().setSpeed(MotionSpeed::off);
        return true;
    }();
    (void)ready;
}

// Gives the media activity real JPEG artwork bytes: a 600×600 gradient encoded once per call.
QByteArray cover() {
    QImage image(600, 600, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 600, 600);
    gradient.setColorAt(0, QColor(250, 120, 60));
    gradient.setColorAt(1, QColor(90, 40, 200));
    painter.fillRect(image.rect(), gradient);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

// Maps the benchmark's first argument to an activity. Case 5 is the long-title notification, and 4
// and any other value fall to the voice activity.
NotchActivity activity(int which) {
    switch (which) {
    case 0: {
        NowPlayingInfo track = NowPlayingInfo::placeholder();
        track.artworkData = cover();
        track.isPlaying = true;
        return NotchActivity::media(track);
    }
    case 1: {
        PowerInfo power;
        power.percent = 82;
        power.isCharging = true;
        power.isPluggedIn = true;
        return NotchActivity::charging(power);
    }
    case 2: {
        NotchNotification n;
        n.appBundleID = QStringLiteral("com.example.Mail");
        n.appName = QStringLiteral("Почта");
        n.title = QStringLiteral("Счёт на оплату");
        return NotchActivity::notification(n);
    }
    case 5: {
        // A title as long as a notification can carry: the bar costs what it shows.
        NotchNotification n;
        n.appBundleID = QStringLiteral("com.example.Mail");
        n.appName = QStringLiteral("Почта");
        // The piece "Счёт на оплату " is 15 characters, so the title runs to 15 × 30000 = 450,000
        // characters.
        n.title = QStringLiteral("Счёт на оплату ").repeated(30000);
        return NotchActivity::notification(n);
    }
    case 3: {
        TimerInfo timer;
        timer.remaining = 1200;
        timer.total = 1500;
        timer.isRunning = true;
        return NotchActivity::timer(timer);
    }
    default:
        return NotchActivity::voice(VoicePhase::listening(0.6f));
    }
}

void paintCollapsedNotch(benchmark::State& state) {
    ensureApplication();
    const NotchActivity shown = activity(static_cast<int>(state.range(0)));
    const qreal ratio = static_cast<qreal>(state.range(1));
    // The width is rounded so the bar and the outline use whole units: an extra width of 40.4
    // gives 185 + 40 = 225.
    const double width = notchWidth + std::round(shown.extraWidth());

    ActivityBar bar;
    bar.setNotchWidth(notchWidth);
    bar.resize(QSizeF(width, notchHeight).toSize());
    bar.setActivity(shown);
    const NotchShape shape{6, Appearance::shared().closedCornerRadius()};

    // The image is 12 units wider than the notch, leaving 6 on each side for the outline's
    // corners. For example, width 225 at ratio 2 gives 474×64 pixels.
    QImage frame(QSizeF((width + 12) * ratio, notchHeight * ratio).toSize(),
                 QImage::Format_ARGB32_Premultiplied);
    // With the pixel ratio set, the painter works in logical units, so the notch rectangle and the
    // path stay the same at 1x and 2x.
    frame.setDevicePixelRatio(ratio);
    const QRectF notch(6, 0, width, notchHeight);
    for (auto _ : state) {
        // Each frame starts from a cleared image, and the clearing is counted in the frame's time.
        frame.fill(Qt::transparent);
        QPainter painter(&frame);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(shape.path(notch), Qt::black);
        bar.paintContent(painter, notch);
        painter.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
    // The label names the activity's kind, marks the long title, and gives the scale, since two
    // cases share the notification kind.
    state.SetLabel(rawValue(shown.kind()).toStdString() +
                   (state.range(0) == 5 ? " (long title)" : "") + " @" +
                   std::to_string(state.range(1)) + "x");
}

} // namespace

// There are 6 activities × 2 pixel ratios, which gives 12 runs. Argument 5 sits beside 2 so the
// long and the ordinary notification appear next to each other.
BENCHMARK(paintCollapsedNotch)
    ->ArgsProduct({{0, 1, 2, 5, 3, 4}, {1, 2}})
    ->Unit(benchmark::kMicrosecond);
