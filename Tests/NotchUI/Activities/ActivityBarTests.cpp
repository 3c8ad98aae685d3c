/*
 * Checks the bar that draws an activity in the strips on either side of the collapsed notch's
 * cut-out. The tests cover where each side's content sits, how long text is cut to fit, how the
 * bar fades in and out against an injected clock, how covers are shared through ArtworkCache, and
 * a snapshot sheet of sample activities. Each test starts from test::AppearanceReset before it
 * changes speed, closed style or theme. The bar follows those Appearance::shared() settings, as
 * the closed-style changes mid-test show. Bars are sized with collapsedWidth, the way the
 * collapsed notch would size them for each activity and style.
 */
#include "../Design/ViewTesting.h"
#include "ManualClock.h"
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/Settings/ClosedStyle.h"
#include "NotchUI/Activities/ActivityBar.h"
#include "NotchUI/Components/Artwork.h"
#include "NotchUI/Components/ArtworkCache.h"
#include "NotchUI/Components/ElidedText.h"
#include "NotchUI/Components/FittedText.h"
#include "NotchUI/Components/NotchShape.h"
#include "NotchUI/Design/Fonts.h"
#include "PowerSample.h"
#include "QtPrinters.h"
#include "SampleCover.h"
#include "Settles.h"

#include <QBuffer>
#include <QLinearGradient>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace quillmere;
using test::power;

namespace {

// Width of the cut-out itself; the bar's two content strips share whatever width lies beyond it.
constexpr double notchWidth = 185;
// Height of the collapsed notch; side content is centred vertically on half of it, 16.
constexpr double notchHeight = 32;

// The width the collapsed notch takes for an activity under a closed style.
double collapsedWidth(const NotchActivity& activity, ClosedStyle style) {
    // The extra width scaled by the style's factor is rounded to whole points. For charging under
    // rich this gives 365, which is 180 beyond the cut-out and 90 per side.
    return notchWidth + std::round(activity.extraWidth() * widthFactor(style));
}

// A label paired with the activity drawn in one row of the snapshot sheet.
struct Sample {
    const char* name;
    NotchActivity activity;
};

// Twelve activities covering every kind, including the device, timer and voice variants, so one
// sheet shows each of them; rows follow the order of this list.
std::vector<Sample> sampleScene() {
    NowPlayingInfo track = NowPlayingInfo::placeholder();
    // Real encoded cover bytes, so the media row has a picture to decode and draw.
    track.artworkData = test::sampleCover(120);
    track.isPlaying = true;
    BluetoothDeviceInfo buds;
    buds.id = QStringLiteral("demo-airpods");
    buds.name = QStringLiteral("AirPods Pro");
    buds.isConnected = true;
    buds.left = 82;
    buds.right = 79;
    buds.caseLevel = 100;
    // Only a name, with no levels and no id: the content shows such a device as a text reading,
    // not a battery ring.
    BluetoothDeviceInfo headset;
    headset.name = QStringLiteral("Гарнитура");
    NotchNotification message;
    message.id = QStringLiteral("n1");
    message.appBundleID = QStringLiteral("com.apple.MobileSMS");
    message.appName = QStringLiteral("Сообщения");
    message.title = QStringLiteral("Алина");
    message.body = QStringLiteral("Отправила правки по ролику");
    VolumeInfo volume;
    volume.level = 0.62f;
    TimerInfo running;
    running.remaining = 1200;
    running.total = 1500;
    running.isRunning = true;
    // Copies the running timer so only the finished fields differ: nothing left, stopped,
    // finished.
    TimerInfo done = running;
    done.remaining = 0;
    done.isRunning = false;
    done.isFinished = true;
    return {
        {"charging", NotchActivity::charging(power(82, true))},
        {"low battery", NotchActivity::lowBattery(power(9, false))},
        {"device", NotchActivity::device(buds)},
        {"device without levels", NotchActivity::device(headset)},
        {"media", NotchActivity::media(track)},
        {"notification", NotchActivity::notification(message)},
        {"volume", NotchActivity::volume(volume)},
        {"focus", NotchActivity::focus({true, std::nullopt, QStringLiteral("moon.fill")})},
        {"timer", NotchActivity::timer(running)},
        {"timer finished", NotchActivity::timer(done)},
        {"listening", NotchActivity::voice(VoicePhase::listening(0.5f))},
        {"failed", NotchActivity::voice(VoicePhase::failed(VoiceError::noMicrophone))},
    };
}

} // namespace

// Each strip is (width - notchWidth) / 2 wide: 90 under rich and 52 under compact. Content is
// inset 10 points from the cut-out on each side.
TEST(ActivityBar, SidesSitTenPointsFromTheCutOut) {
    test::AppearanceReset reset;
    Appearance::shared().setSpeed(MotionSpeed::off);
    const NotchActivity charging = NotchActivity::charging(power(87, true));
    ActivityBar bar;
    bar.setNotchWidth(notchWidth);

    // Motion is off, so setActivity shows the content fully at once and presence is already 1.
    bar.resize(static_cast<int>(collapsedWidth(charging, ClosedStyle::rich)), notchHeight); // 365
    bar.setActivity(charging);
    EXPECT_EQ(bar.presence(), 1);
    // The leading strip spans 0–90, so its content ends at 80; being 13 wide, it starts at 67.
    EXPECT_DOUBLE_EQ(bar.leadingContentRect().right(), 90 - 10);
    EXPECT_DOUBLE_EQ(bar.leadingContentRect().width(), 13);
    EXPECT_DOUBLE_EQ(bar.leadingContentRect().center().y(), 16);
    // The cut-out's right edge is at 90 + 185 = 275, so trailing content begins 10 later, at 285.
    EXPECT_DOUBLE_EQ(bar.trailingContentRect().left(), 90 + 185 + 10);

    // Compact: 104 points wider, 52 on each side, nothing on the left.
    Appearance::shared().setClosedStyle(ClosedStyle::compact);
    // Switching the style in Appearance alone drops the leading side, before any resize or new
    // activity.
    EXPECT_FALSE(bar.leading());
    // 185 + 104 = 289, leaving 52-point strips on either side.
    bar.resize(static_cast<int>(collapsedWidth(charging, ClosedStyle::compact)), notchHeight);
    EXPECT_EQ(bar.width(), 289);
    EXPECT_TRUE(bar.leadingContentRect().isEmpty());
    EXPECT_DOUBLE_EQ(bar.trailingContentRect().left(), 52 + 185 + 10);

    // Off: the bar draws nothing.
    Appearance::shared().setClosedStyle(ClosedStyle::off);
    EXPECT_FALSE(bar.leading());
    EXPECT_FALSE(bar.trailing());
    // Rendered on a transparent background at ratio 1, so any painted pixel would have non-zero
    // alpha.
    const QImage image = test::render(bar, Qt::transparent, 1);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            ASSERT_EQ(qAlpha(image.pixel(x, y)), 0);
        }
    }
}

// A title far wider than its strip must be elided rather than run past the bar's right edge; the
// 1e-9 allows for floating-point rounding.
TEST(ActivityBar, LongTextIsCutToItsSide) {
    test::AppearanceReset reset;
    Appearance::shared().setSpeed(MotionSpeed::off);
    NotchNotification n;
    n.appName = QStringLiteral("Почта");
    n.title = QStringLiteral("Очень длинный заголовок уведомления, который не влезает в полосу");
    const NotchActivity activity = NotchActivity::notification(n);
    ActivityBar bar;
    bar.setNotchWidth(notchWidth);
    bar.resize(static_cast<int>(collapsedWidth(activity, ClosedStyle::rich)), notchHeight);
    bar.setActivity(activity);
    EXPECT_LE(bar.trailingContentRect().right(), bar.width() + 1e-9);
}

// A title as long as a notification can carry shows what measuring all of it would give; runs of
// spaces and breaks, however long, show as one space.
TEST(ActivityBar, AnyTitleShowsWhatMeasuringAllOfItWouldGive) {
    // Fifteen characters including the trailing space; repeated 30000 times this gives 450000
    // characters.
    const QString words = QStringLiteral("Счёт на оплату ");
    struct Case {
        const char* what;
        QString title;
        // An empty `shown` makes the loop compute the expectation with ElidedText instead.
        QString shown; // empty: the title simplified and elided at the full size
    };
    const Case cases[] = {
        {"half a million characters", words.repeated(30000), {}},
        {"a long run of spaces and breaks",
         QStringLiteral("Счёт") + QString(100000, u' ') + QStringLiteral("\n\nпришёл"),
         QStringLiteral("Счёт пришёл")},
    };
    const QFont font = Fonts::font(11, QFont::Normal);
    for (const Case& c : cases) {
        // shownText is static and takes a bare side, so no bar or Appearance setup is needed.
        ActivitySide side;
        side.text = c.title;
        side.font = font;
        // Shrinking to 80 % is allowed, yet both cases expect the unscaled font: the text is
        // elided at full size instead.
        side.minimumScale = 0.8;
        const double width = 120;
        const FittedText shown = ActivityBar::shownText(side, width);
        EXPECT_EQ(shown.font, font) << c.what;
        EXPECT_EQ(shown.text, c.shown.isEmpty()
                                  ? ElidedText::elide(c.title.simplified(), font, width)
                                  : c.shown)
            << c.what;
    }
}

// The ManualClock handed to the bar drives its transitions, so the test decides how much time
// passes.
TEST(ActivityBar, AppearsAndGoesWithATransitionButSwapsContentInPlace) {
    test::AppearanceReset reset;
    test::ManualClock clock;
    ActivityBar bar(nullptr, &clock);
    bar.setNotchWidth(notchWidth);
    bar.resize(365, 32);

    bar.setActivity(NotchActivity::charging(power(50, true)));
    // Motion is not switched off here, so nothing is shown until the clock moves.
    EXPECT_EQ(bar.presence(), 0);
    // The transition steps on the frame timer: wait for its next turn, however busy the machine.
    clock.advance(0.08);
    EXPECT_TRUE(test::settles([&] { return bar.presence() > 0; }));
    // 0.08 s is short of the whole transition, so presence is part way between 0 and 1.
    EXPECT_LT(bar.presence(), 1);
    // Jumping far past the transition's length lets it finish on the next frame step.
    clock.advance(5);
    EXPECT_TRUE(test::settles([&] { return bar.presence() == 1; }));

    // Another activity while the bar is shown: new content at once, no transition.
    bar.setActivity(NotchActivity::lowBattery(power(8, false)));
    // The swap needs no clock step: presence stays 1 and the low-battery glyph replaces the
    // charging one at once.
    EXPECT_EQ(bar.presence(), 1);
    EXPECT_EQ(bar.leading()->symbol, QStringLiteral("battery.0percent"));

    // Gone: the old content fades out, then nothing is left.
    bar.setActivity(std::nullopt);
    // The old side survives the removal so it can still be drawn while fading out.
    EXPECT_TRUE(bar.leading());
    clock.advance(5);
    EXPECT_TRUE(test::settles([&] { return bar.presence() <= 0; }));
    // Once faded out, both sides are cleared, not just hidden.
    EXPECT_FALSE(bar.leading());
    EXPECT_FALSE(bar.trailing());

    // Without motion both happen at once.
    Appearance::shared().setSpeed(MotionSpeed::off);
    bar.setActivity(NotchActivity::charging(power(50, true)));
    // With motion off, setActivity jumps presence straight to 1 or 0, and removal clears the sides
    // in the same call.
    EXPECT_EQ(bar.presence(), 1);
    bar.setActivity(std::nullopt);
    EXPECT_EQ(bar.presence(), 0);
    EXPECT_FALSE(bar.leading());
}

// The collapsed notch and the player page show the same cover: it is decoded once, off the GUI
// thread, and the bar repaints with it when it is ready.
TEST(ActivityBar, SharesTheDecodedCoverWithOtherViews) {
    test::AppearanceReset reset;
    Appearance::shared().setSpeed(MotionSpeed::off);
    // A solid red cover lets a single pixel tell whether the decoded image is being drawn.
    QImage red(90, 90, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    NowPlayingInfo track = NowPlayingInfo::placeholder();
    track.artworkData = bytes;
    const NotchActivity media = NotchActivity::media(track);

    ActivityBar bar;
    bar.setNotchWidth(notchWidth);
    bar.resize(static_cast<int>(collapsedWidth(media, ClosedStyle::rich)), notchHeight);
    // The cache is shared across tests, so the count is compared to its earlier value rather than
    // to zero.
    const int decodesBefore = ArtworkCache::shared().decodeCount();
    bar.setActivity(media);
    // A second view of the same cover, built from a separate byte array with equal contents. Any
    // sharing must therefore come from the cache, not from one buffer.
    Artwork player(QByteArray(bytes.constData(), bytes.size()), QStringLiteral("music.note"), 64,
                   12);
    ASSERT_TRUE(bar.leading());
    ASSERT_EQ(bar.leading()->kind, ActivitySide::Kind::artwork);
    const QPoint cover = bar.leadingContentRect().center().toPoint();
    // Painted straight after setActivity, the cover pixel must not be red yet; red here would mean
    // the bar decoded the bytes itself, synchronously.
    EXPECT_NE(test::render(bar, Qt::black, 1).pixel(cover), QColor(Qt::red).rgb())
        << "decoded on the GUI thread";

    // After background decodes finish, a single extra decode serving both views shows the image is
    // shared.
    ArtworkCache::shared().waitForDecodes();
    EXPECT_EQ(ArtworkCache::shared().decodeCount(), decodesBefore + 1);
    EXPECT_TRUE(player.hasImage());
    // Without another setActivity, the bar now paints the cached red cover.
    EXPECT_EQ(test::render(bar, Qt::black, 1).pixel(cover), QColor(Qt::red).rgb());
}

// The collapsed notch with each activity of the sample scene, under both closed styles and both
// appearances (the notch itself stays black).
TEST(ActivityBar, Snapshot) {
    test::AppearanceReset reset;
    Appearance::shared().setSpeed(MotionSpeed::off);
    const auto scene = sampleScene();
    const int rowHeight = 44;
    const int sheetWidth = 520;
    // Four sheets in all: each closed style in both dark and light.
    for (const ClosedStyle style : {ClosedStyle::rich, ClosedStyle::compact}) {
        for (const bool dark : {true, false}) {
            Appearance::shared().setClosedStyle(style);
            // Dark uses the black theme; light uses the system theme with the system set to light.
            Appearance::shared().setTheme(dark ? NotchTheme::black : NotchTheme::system);
            Appearance::shared().setSystemIsDark(dark);
            const qreal ratio = 2;
            // Sized in points times the ratio, so painting stays in points after
            // setDevicePixelRatio: 1040 × 1056 pixels for twelve rows.
            QImage sheet(QSize(sheetWidth, rowHeight * static_cast<int>(scene.size())) * ratio,
                         QImage::Format_ARGB32_Premultiplied);
            sheet.setDevicePixelRatio(ratio);
            sheet.fill(dark ? QColor(58, 62, 74) : QColor(214, 220, 230));
            QPainter painter(&sheet);
            painter.setRenderHint(QPainter::Antialiasing);
            for (size_t i = 0; i < scene.size(); ++i) {
                const double w = collapsedWidth(scene[i].activity, style);
                // Each notch is centred across the sheet and sits 4 points below its row's top,
                // leaving 8 of the 44 points below the 32-point notch.
                const QRectF notch((sheetWidth - w) / 2, i * rowHeight + 4, w, notchHeight);
                painter.fillPath(
                    NotchShape{6, Appearance::shared().closedCornerRadius()}.path(notch),
                    Qt::black);
                // A fresh bar for each row is never shown; it only lays out and paints its content
                // into the sheet's painter at the notch's rectangle.
                ActivityBar bar;
                bar.setNotchWidth(notchWidth);
                bar.resize(notch.size().toSize());
                bar.setActivity(scene[i].activity);
                // Without this wait, the media row could be painted before its cover is decoded.
                ArtworkCache::shared().waitForDecodes();
                bar.paintContent(painter, notch);
            }
            painter.end();
            // The file name carries the style's raw value and the appearance, one snapshot per
            // combination.
            const QString name =
                QStringLiteral("activities-collapsed-%1-%2")
                    .arg(rawValue(style), dark ? QStringLiteral("dark") : QStringLiteral("light"));
            EXPECT_TRUE(test::saveSnapshot(sheet, name));
        }
    }
}
