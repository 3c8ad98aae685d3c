// Every indicator the collapsed notch draws beside its cut-out (rings, ticks, icons, the
// equalizer), in both closed looks and at the default and the largest size, stays inside its
// strip: no ink reaches the strip's edge, on a device of twice the density either.
#include "../Design/ViewTesting.h"
#include "ActivitySheet.h"
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/Settings/ClosedStyle.h"
#include "NotchUI/Activities/ActivityBar.h"
#include "NotchUI/Components/NotchShape.h"
#include "PowerSample.h"
#include "QtPrinters.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using namespace quillmere;

namespace {

// Same cut-out as the bar tests; each bar is this width plus the activity's scaled extra width.
constexpr double indicatorNotchWidth = 185;
constexpr double indicatorNotchHeight = 32;

// The name is a QString so rows can carry a number, as the two volume cases do.
struct IndicatorCase {
    QString name;
    NotchActivity activity;
};

// Where a kind has a level, it is at its fullest (100 % charge and buds, volume 1, listening level
// 1), so rings and ticks draw their most ink; volume also runs at 0.5.
std::vector<IndicatorCase> indicatorCases() {
    std::vector<IndicatorCase> out;
    out.push_back({"charging", NotchActivity::charging(test::power(100, true))});
    out.push_back({"low battery", NotchActivity::lowBattery(test::power(9, false))});
    BluetoothDeviceInfo earbuds;
    earbuds.name = QStringLiteral("Наушники");
    earbuds.isConnected = true;
    earbuds.left = 100;
    earbuds.right = 100;
    out.push_back({"device battery", NotchActivity::device(earbuds)});
    NowPlayingInfo track;
    track.title = QStringLiteral("Песня");
    track.isPlaying = true;
    out.push_back({"media", NotchActivity::media(track)});
    NotchNotification note;
    note.appName = QStringLiteral("Почта");
    out.push_back({"notification", NotchActivity::notification(note)});
    for (const float level : {0.5f, 1.0f}) {
        VolumeInfo volume;
        volume.level = level;
        out.push_back({QStringLiteral("volume %1").arg(level), NotchActivity::volume(volume)});
    }
    out.push_back(
        {"focus", NotchActivity::focus({true, std::nullopt, QStringLiteral("moon.fill")})});
    TimerInfo timer;
    timer.remaining = 30;
    timer.total = 60;
    timer.isRunning = true;
    out.push_back({"timer", NotchActivity::timer(timer)});
    out.push_back({"listening", NotchActivity::voice(VoicePhase::listening(1))});
    return out;
}

// Ink above a faint edge on any edge row or column of `strip` (device pixels), or nothing
// drawn in it at all.
testing::AssertionResult inkStaysInside(const QImage& image, const QRect& strip) {
    bool any = false;
    for (int y = strip.top(); y <= strip.bottom(); ++y) {
        for (int x = strip.left(); x <= strip.right(); ++x) {
            // Alpha of 24 or less counts as empty, so a faint anti-aliased fringe may touch the
            // edge.
            if (qAlpha(image.pixel(x, y)) <= 24) {
                continue;
            }
            any = true;
            // The first inked pixel on any border row or column fails at once, reporting its
            // position.
            if (x == strip.left() || x == strip.right() || y == strip.top() ||
                y == strip.bottom()) {
                return testing::AssertionFailure()
                       << "ink on the strip's edge at " << x << "," << y << " of " << strip.width()
                       << "x" << strip.height() << " device pixels";
            }
        }
    }
    // An empty strip fails as well, so a side that draws nothing cannot pass.
    return any ? testing::AssertionSuccess() : testing::AssertionFailure() << "nothing drawn";
}

} // namespace

TEST(ActivityIndicatorFit, EveryIndicatorStaysInsideItsStrip) {
    test::AppearanceReset reset;
    // Motion is off so each bar shows its content fully when rendered.
    Appearance::shared().setSpeed(MotionSpeed::off);
    const qreal ratio = 2;
    const auto cases = indicatorCases();
    for (const PanelScale scale : {PanelScale::regular, PanelScale::large}) {
        Appearance::shared().setScale(scale);
        for (const ClosedStyle style : {ClosedStyle::rich, ClosedStyle::compact}) {
            Appearance::shared().setClosedStyle(style);
            // One sheet row per case, 420 points wide, drawn at the same doubled ratio.
            test::ActivitySheet sheet(420, int(cases.size()), ratio);
            for (size_t i = 0; i < cases.size(); ++i) {
                const IndicatorCase& c = cases[i];
                const double width =
                    indicatorNotchWidth + std::round(c.activity.extraWidth() * widthFactor(style));
                // Each strip is half the extra width; a 365-wide bar, for instance, has 90-point
                // strips.
                const double strip = (width - indicatorNotchWidth) / 2;
                ActivityBar bar;
                bar.setNotchWidth(indicatorNotchWidth);
                bar.resize(int(width), int(indicatorNotchHeight));
                bar.setActivity(c.activity);

                const QImage image = test::renderedBar(bar, ratio);

                // Rounded to whole device pixels; the trailing strip is measured back from the
                // image's right edge, so both strips are the same size.
                const int stripPixels = int(std::round(strip * ratio));
                const struct {
                    const char* name;
                    const std::optional<ActivitySide>& side;
                    QRect pixels;
                } sides[] = {
                    {"leading", bar.leading(), QRect(0, 0, stripPixels, image.height())},
                    {"trailing", bar.trailing(),
                     QRect(image.width() - stripPixels, 0, stripPixels, image.height())},
                };
                for (const auto& s : sides) {
                    // Text sides are skipped, as are absent ones such as the leading side under
                    // compact.
                    if (!s.side || s.side->kind == ActivitySide::Kind::text) {
                        continue;
                    }
                    EXPECT_TRUE(inkStaysInside(image, s.pixels))
                        << c.name.toStdString() << ", " << s.name << ", "
                        << rawValue(scale).toStdString() << ", " << rawValue(style).toStdString();
                }
                // Added to the sheet after its checks, in the row of its case.
                sheet.add(bar, int(i));
            }
            EXPECT_TRUE(test::saveSnapshot(
                sheet.finish(),
                QStringLiteral("activity-indicators-%1-%2").arg(rawValue(scale), rawValue(style))));
        }
    }
}
