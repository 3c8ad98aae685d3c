/*
 * Checks the player page against a model that the tests feed by hand. A manual clock and a fake
 * scheduler let time move only when a test moves the tick. The model's media command handler
 * collects into `sent` whatever the page's buttons and slider send. Each test sets a
 * NowPlayingInfo through the model, then reads back the page's texts, symbols and slider value.
 * render and snapshot paint the page at twice the pixel density into PNG files, in the folder
 * named by QUILLMERE_SNAPSHOT_DIR or in a snapshots folder beside the test program. The shared
 * appearance is put back to its dark default before and after each test, because tests change its
 * theme and scale.
 */
#include "FakeScheduler.h"
#include "ManualClock.h"
#include "NotchCore/Geometry/NotchMetrics.h"
#include "NotchCore/Notifications/NotificationSoundPlayer.h"
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/State/NotchLayout.h"
#include "NotchCore/State/NotchState.h"
#include "NotchCore/Support/MemoryDefaultsStore.h"
#include "NotchCore/System/SystemBridge.h"
#include "NotchCore/System/SystemLoadSource.h"
#include "NotchUI/Components/ArtworkCache.h"
#include "NotchUI/Components/ElidedLabel.h"
#include "NotchUI/Components/EqualizerView.h"
#include "NotchUI/Components/GlyphButton.h"
#include "NotchUI/Components/MiniSlider.h"
#include "NotchUI/Components/SymbolView.h"
#include "NotchUI/Pages/PlayerPage.h"
#include "QtPrinters.h"
#include "SampleCover.h"
#include "SampleTime.h"
#include "TextFit.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QImage>
#include <QLayout>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillmere;
using test::start;
using namespace quillmere::test;

namespace {

class PlayerPageTest : public testing::Test {
protected:
    // The tick starts at `start`, the same moment track() stamps as capturedAt, so a later tick of
    // start + n is n seconds into a playing track.
    PlayerPageTest() {
        Appearance::shared().reset();
        Appearance::shared().setSystemIsDark(true);
        model.setTick(start);
        // Commands are recorded instead of sent anywhere, so a test can compare the kinds and
        // positions the page produced, in order.
        model.mediaCommandHandler = [this](const MediaCommand& command) { sent << command; };
        page.resize(460, 200);
        page.show();
    }
    ~PlayerPageTest() override {
        Appearance::shared().reset();
        Appearance::shared().setSystemIsDark(true);
    }

    // Builds a track captured at `start`. With the tick at start + n, the page shows a playing
    // track at `elapsed` + n and a paused one at `elapsed`.
    NowPlayingInfo track(double elapsed, double duration, bool playing) {
        NowPlayingInfo info;
        info.title = QStringLiteral("Северное сияние");
        info.artist = QStringLiteral("Оркестр ветра");
        info.appName = QStringLiteral("Проигрыватель");
        info.duration = duration;
        info.elapsed = elapsed;
        info.isPlaying = playing;
        info.capturedAt = start;
        return info;
    }

    QImage render() {
        // Pending artwork decodes and queued events are finished first, so the cover and any
        // rebuild after the last model change are in the picture.
        ArtworkCache::shared().waitForDecodes();
        QCoreApplication::processEvents();
        // The image is twice the page's size with a device pixel ratio of 2, so the page paints in
        // its own coordinates at double density. The fill stands in for the panel's background of
        // the current theme.
        QImage image(page.size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Appearance::shared().isDark() ? QColor(18, 18, 20) : QColor(246, 246, 248));
        QPainter painter(&image);
        page.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }
    void snapshot(const QString& name) {
        QString folder = qEnvironmentVariable("QUILLMERE_SNAPSHOT_DIR");
        if (folder.isEmpty()) {
            folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../snapshots");
        }
        QDir().mkpath(folder);
        EXPECT_TRUE(render().save(folder + '/' + name + QStringLiteral(".png")));
    }
    static void click(QWidget* widget) {
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }

    // Members are built in declaration order, and each one takes the ones above it: scheduler the
    // clock, state the appearance, model all of these, page the model. Moving one below its user
    // would hand it an unbuilt object.
    ManualClock clock{start};
    FakeScheduler scheduler{clock};
    MemoryDefaultsStore defaults;
    Appearance appearance{defaults};
    NotchState state{NotchMetrics::reference(), appearance};
    AppModel model{state, AppModel::Environment{clock, scheduler, appearance, defaults,
                                                NotificationSoundPlayer::shared(),
                                                std::make_shared<SystemLoadSource>(), nullptr}};
    // Declared before the page; the constructor body installs the handler that fills it.
    QList<MediaCommand> sent;
    PlayerPage page{model};
};

} // namespace

// With no track set, the page shows its sample track "Halo" with a filled heart.
TEST_F(PlayerPageTest, ShowsTheSampleTrackBeforeAnythingPlays) {
    EXPECT_TRUE(page.showsTrack());
    EXPECT_EQ(page.titleText(), "Halo");
    EXPECT_EQ(page.heartSymbol(), "heart.fill");
}

TEST_F(PlayerPageTest, ShowsAPausedTrack) {
    // A paused track stays at 62 s even though the tick moves 30 s on. That gives 1:02 shown, 138
    // − 62 = 76 s left as −1:16, and the slider at 62/138.
    model.setNowPlaying(track(62, 138, false));
    model.setTick(start + 30);
    EXPECT_EQ(page.elapsedText(), "1:02");
    EXPECT_EQ(page.remainingText(), QString::fromUtf8("\u22121:16"));
    EXPECT_DOUBLE_EQ(page.sliderValue(), 62.0 / 138);
    EXPECT_EQ(page.playButton()->symbol(), "play.fill");
    EXPECT_FALSE(page.equalizer()->isActive());
    EXPECT_EQ(page.heartSymbol(), "heart");
}

TEST_F(PlayerPageTest, AdvancesWithTheTickWhilePlaying) {
    // Each case plays a track and moves the tick `later` seconds past capture. Elapsed is the sum,
    // capped at the duration and floored at zero. For example, 130 + 10 = 140 is capped at 138,
    // giving 2:18, −0:00 and a full slider. 3890 + 60 = 3950 is capped at 3900 and shows in hours
    // as 1:05:00. With duration 0 there is no cap: 5 + 10 shows 0:15, with the slider at 0.
    const struct {
        double elapsed;
        double duration;
        double later;
        const char* left;
        const char* right;
        double slider;
    } cases[] = {
        {62, 138, 10, "1:12", "\u22121:06", 72.0 / 138},
        {130, 138, 10, "2:18", "\u22120:00", 1},
        {3890, 3900, 60, "1:05:00", "\u22120:00", 1},
        {5, 0, 10, "0:15", "\u22120:00", 0},
        // The player's clock runs ahead of ours: the start, never more left than the track.
        {10, 138, -30, "0:00", "\u22122:18", 0},
    };
    for (const auto& c : cases) {
        model.setNowPlaying(track(c.elapsed, c.duration, true));
        model.setTick(start + c.later);
        EXPECT_EQ(page.elapsedText(), QString::fromUtf8(c.left)) << c.elapsed;
        EXPECT_EQ(page.remainingText(), QString::fromUtf8(c.right)) << c.elapsed;
        EXPECT_DOUBLE_EQ(page.sliderValue(), c.slider) << c.elapsed;
        EXPECT_EQ(page.playButton()->symbol(), "pause.fill");
        EXPECT_TRUE(page.equalizer()->isActive());
        // The tick goes back to `start` so that the next case's offset counts from its own
        // capture.
        model.setTick(start);
    }
}

// A track without a title counts as nothing playing, even while it reports playing.
TEST_F(PlayerPageTest, ShowsTheIdleMessageWithoutATitle) {
    NowPlayingInfo untitled = track(10, 100, true);
    untitled.title.clear();
    model.setNowPlaying(untitled);
    EXPECT_FALSE(page.showsTrack());
    snapshot("player-page-idle");
}

TEST_F(PlayerPageTest, PressesBecomeCommands) {
    NowPlayingInfo info = track(10, 200, true);
    info.isLiked = true;
    info.isShuffle = true;
    model.setNowPlaying(info);
    EXPECT_EQ(page.heartSymbol(), "heart.fill");
    EXPECT_TRUE(page.shuffleButton()->tint().has_value());

    // Each press should give exactly one command, and the list is checked in the order of the
    // presses.
    click(page.heartButton());
    click(page.shuffleButton());
    click(page.backButton());
    click(page.playButton());
    click(page.forwardButton());
    QList<MediaCommand::Kind> kinds;
    for (const MediaCommand& command : sent) {
        kinds << command.kind;
    }
    EXPECT_EQ(kinds, (QList<MediaCommand::Kind>{
                         MediaCommand::Kind::toggleLike, MediaCommand::Kind::toggleShuffle,
                         MediaCommand::Kind::previous, MediaCommand::Kind::playPause,
                         MediaCommand::Kind::next}))
        << "the output glyph sends nothing";
}

TEST_F(PlayerPageTest, TheOutputGlyphIsAPlainSymbol) {
    model.setNowPlaying(track(10, 200, true));
    SymbolView* glyph = page.outputGlyph();
    ASSERT_TRUE(glyph);
    EXPECT_EQ(glyph->cursor().shape(), Qt::ArrowCursor) << "no pointing hand";
    QAccessibleInterface* described = QAccessible::queryAccessibleInterface(glyph);
    ASSERT_TRUE(described);
    EXPECT_NE(described->role(), QAccessible::Button);
    EXPECT_TRUE(described->actionInterface() == nullptr ||
                described->actionInterface()->actionNames().isEmpty())
        << "nothing to press";

    // No ring under the pointer: the glyph looks the same hovered.
    const QImage before = glyph->grab().toImage();
    // An enter event and a pointer move put the glyph in the hovered state before the second grab.
    // The two images must be equal pixel for pixel.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(glyph, &enter);
    QTest::mouseMove(glyph, glyph->rect().center());
    QCoreApplication::processEvents();
    EXPECT_EQ(glyph->grab().toImage(), before);
    click(glyph);
    EXPECT_TRUE(sent.isEmpty());
}

// The slider has no effect until release. Pressed at a tenth of its width, dragged to a fifth, and
// released at a quarter, it sends one seek to 0.25 × 200 = 50 s. The 1.5 s tolerance covers
// rounding to whole pixels.
TEST_F(PlayerPageTest, SeeksOnceAtTheEndOfADrag) {
    model.setNowPlaying(track(10, 200, false));
    MiniSlider* slider = page.slider();
    const int y = slider->height() / 2;
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(slider->width() / 10, y));
    QTest::mouseMove(slider, QPoint(slider->width() / 5, y));
    EXPECT_TRUE(sent.isEmpty()) << "nothing while dragging";
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(qRound(slider->width() * 0.25), y));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].kind, MediaCommand::Kind::seek);
    EXPECT_NEAR(sent[0].position, 50, 1.5);

    // Without a known length there is nowhere to go.
    sent.clear();
    // A duration of 0 leaves no length to scale the press by, so the same press and release send
    // no seek.
    model.setNowPlaying(track(10, 0, true));
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(slider->width() / 2, y));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(slider->width() / 2, y));
    EXPECT_TRUE(sent.isEmpty());
}

// outputSymbol picks earbuds only for a device that is connected and reports a level; one right
// level of 80 is enough. A connected device without levels, a disconnected one, or an empty list
// all give the laptop.
TEST(PlayerPageOutput, ShowsEarbudsOnlyForAConnectedDeviceWithLevels) {
    BluetoothDeviceInfo rightOnly;
    rightOnly.isConnected = true;
    rightOnly.right = 80;
    BluetoothDeviceInfo noLevels;
    noLevels.isConnected = true;
    BluetoothDeviceInfo away = rightOnly;
    away.isConnected = false;
    EXPECT_EQ(PlayerPage::outputSymbol({rightOnly}), "airpodspro");
    EXPECT_EQ(PlayerPage::outputSymbol({noLevels, away}), "laptopcomputer");
    EXPECT_EQ(PlayerPage::outputSymbol({}), "laptopcomputer");
}

TEST_F(PlayerPageTest, FollowsTheTheme) {
    model.setNowPlaying(track(62, 138, true));
    // The system theme with a light system makes isDark() false, which makes the page rebuild. The
    // track and its title must come through the rebuild.
    Appearance::shared().setTheme(NotchTheme::system);
    Appearance::shared().setSystemIsDark(false);
    ASSERT_FALSE(Appearance::shared().isDark());
    EXPECT_TRUE(page.showsTrack()) << "rebuilt for the light panel";
    EXPECT_EQ(page.titleText(), QStringLiteral("Северное сияние"));
    snapshot("player-page-light");
}

// Renders the page with the sample cover and the liked heart, 4 s into playback, for a visual
// check.
TEST_F(PlayerPageTest, SnapshotWithTheSampleTrack) {
    NowPlayingInfo info = track(62, 138, true);
    info.artworkData = test::sampleCover();
    info.isLiked = true;
    model.setNowPlaying(info);
    model.setTick(start + 4);
    snapshot("player-page");
}

// A long title gives way to the heart: it ends before it, cut after a word with "…", at the
// default and the largest size; a short one shows whole. A long artist ends within the page.
TEST_F(PlayerPageTest, LongTitleIsElidedBeforeTheHeart) {
    // A short title, a long plain one, and a long one full of punctuation and digits, each checked
    // at both panel scales.
    const QStringList titles{
        QStringLiteral("Halo"),
        QStringLiteral("Очень длинное название трека, которое никак не помещается в строку"),
        QStringLiteral("Симфония №5 до минор, соч. 67 — I. Allegro con brio (ремастер 2019)")};
    for (const PanelScale scale : {PanelScale::regular, PanelScale::large}) {
        Appearance::shared().setScale(scale);
        // The page takes the panel's width at each scale, so the room left for the title is the
        // room it has on screen.
        page.resize(int(NotchLayout::panelWidth(Appearance::shared())), 200);
        for (const QString& title : titles) {
            NowPlayingInfo info = track(10, 200, true);
            info.title = title;
            info.artist = title + QStringLiteral(" — ") + title;
            model.setNowPlaying(info);
            // Queued rebuilds run and the layout is applied now, so the label widths measured
            // below are final.
            QCoreApplication::processEvents();
            page.layout()->activate();
            auto* label = page.findChild<ElidedLabel*>(QStringLiteral("title"));
            ASSERT_TRUE(label);
            const std::string what = rawValue(scale).toStdString() + " " + title.toStdString();
            // The title label's right edge, in page coordinates, may not pass the left edge of the
            // heart button.
            const int right = label->mapTo(&page, QPoint(label->width(), 0)).x();
            EXPECT_LE(right, page.heartButton()->mapTo(&page, QPoint()).x()) << what;
            EXPECT_TRUE(test::showsFitted(title, label->shownText(), QFontMetricsF(label->font()),
                                          label->width()))
                << what;
            // titleText() gives the whole title even when the label shows it cut short.
            EXPECT_EQ(page.titleText(), title) << what;
            // The artist line below gives way the same way.
            auto* artist = page.findChild<ElidedLabel*>(QStringLiteral("artist"));
            ASSERT_TRUE(artist);
            EXPECT_LE(artist->mapTo(&page, QPoint(artist->width(), 0)).x(), page.width()) << what;
            EXPECT_TRUE(test::showsFitted(artist->text(), artist->shownText(),
                                          QFontMetricsF(artist->font()), artist->width()))
                << what;
        }
        snapshot(QStringLiteral("player-page-long-title-%1").arg(rawValue(scale)));
    }
}
