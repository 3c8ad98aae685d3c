/*
 * Tests StandbyScreen through a ModelHarness whose clock and scheduler the tests advance by hand.
 * The static helpers are checked directly: progress turns a track's elapsed time, duration and
 * capture time into two texts and a bar fraction, and layout places date, time, card and hint for
 * a screen size. Widget tests feed tracks through the model and read the card, source label, tint,
 * filled bar width and the area each tick repaints. The fixture resets the shared Appearance and
 * turns motion off, and Snapshots writes PNGs to QUILLMERE_SNAPSHOT_DIR or to a snapshots folder
 * beside the binary.
 */
#include "NotchUI/Standby/StandbyScreen.h"

#include "ModelHarness.h"
#include "QtPrinters.h"
#include "SampleCover.h"

#include "NotchUI/Components/ArtworkCache.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// 14:05:30 Moscow time on a Thursday.
constexpr Date start = 700'000'000 + 0.5;

class StandbyScreenTest : public ::testing::Test {
protected:
    StandbyScreenTest() {
        Appearance::shared().reset();
        // Cross-fades and the card's entry end at once.
        Appearance::shared().setSpeed(MotionSpeed::off);
    }
    ~StandbyScreenTest() override { Appearance::shared().reset(); }

    // Here captured is the moment elapsed was read, so a playing track's position is elapsed plus
    // now minus captured.
    NowPlayingInfo track(double elapsed, double duration, bool playing, Date captured) {
        NowPlayingInfo info;
        info.title = QStringLiteral("Северное сияние");
        info.artist = QStringLiteral("Оркестр ветра");
        info.appName = QStringLiteral("Проигрыватель");
        info.duration = duration;
        info.elapsed = elapsed;
        info.isPlaying = playing;
        info.capturedAt = captured;
        return info;
    }

    // A hint of std::nullopt gives the locked screen's view, and the harness's clock and scheduler
    // are handed to the view.
    std::unique_ptr<StandbyScreen> make(std::optional<QString> hint) {
        auto view = std::make_unique<StandbyScreen>(harness.model, std::move(hint), harness.clock,
                                                    harness.scheduler);
        view->resize(1920, 1080);
        return view;
    }

    void snapshot(StandbyScreen& view, const QString& name) {
        // Pending artwork decodes and posted events are flushed first, so the rendered image shows
        // the cover and the latest state.
        ArtworkCache::shared().waitForDecodes();
        QCoreApplication::processEvents();
        QImage image(view.size(), QImage::Format_RGB32);
        QPainter painter(&image);
        view.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        painter.end();
        QString folder = qEnvironmentVariable("QUILLMERE_SNAPSHOT_DIR");
        if (folder.isEmpty()) {
            folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../snapshots");
        }
        QDir().mkpath(folder);
        EXPECT_TRUE(image.save(folder + '/' + name + QStringLiteral(".png")));
    }

    ModelHarness harness{start};
};

TEST_F(StandbyScreenTest, ProgressCases) {
    struct Case {
        const char* name;
        NowPlayingInfo info;
        QString elapsed, remaining;
        double fraction;
    };
    const Date now = start;
    // Worked example: 50 s captured 10 s ago while playing is 60 s (1:00), leaving 140 s (−2:20)
    // and a fraction of 60/200 = 0.3. Playing 195 + 30 clamps to 200 (3:20), and no duration gives
    // 12 + 3 = 15 s with fraction 0. A paused 250 s stays 4:10 while remaining and fraction still
    // cap, and NaN reads as 0.
    const std::vector<Case> cases{
        {"playing, captured 10 s ago", track(50, 200, true, now - 10), "1:00", "\u22122:20", 0.3},
        {"playing past the end", track(195, 200, true, now - 30), "3:20", "\u22120:00", 1},
        {"no duration", track(12, 0, true, now - 3), "0:15", "\u22120:00", 0},
        {"paused keeps its time unclamped", track(250, 200, false, now - 30), "4:10", "\u22120:00",
         1},
        {"not a number", track(std::nan(""), 200, false, now), "0:00", "\u22120:00", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StandbyScreen::Progress p = StandbyScreen::progress(c.info, now);
        EXPECT_EQ(p.elapsedText, c.elapsed);
        EXPECT_EQ(p.remainingText, c.remaining);
        EXPECT_NEAR(p.fraction, c.fraction, 1e-9);
    }
}

TEST_F(StandbyScreenTest, ZeroDurationShowsTheBarsMinimum) {
    harness.model.setNowPlaying(track(12, 0, true, start));
    auto view = make(StandbyScreen::defaultHint());
    // With no duration the fraction is 0, yet the bar's filled width keeps a minimum of 2.
    EXPECT_EQ(view->filledWidth(), 2);
}

TEST_F(StandbyScreenTest, CardFollowsTheTitleAndNamesTheSource) {
    NowPlayingInfo none;
    // An empty NowPlayingInfo shows no card. A track without an app name still shows one, and its
    // source falls back to a generic label.
    harness.model.setNowPlaying(none);
    auto view = make(StandbyScreen::defaultHint());
    EXPECT_FALSE(view->showsCard());

    NowPlayingInfo anonymous = track(0, 100, false, start);
    anonymous.appName.clear();
    harness.model.setNowPlaying(anonymous);
    EXPECT_TRUE(view->showsCard());
    EXPECT_EQ(view->sourceText(), QStringLiteral("Сейчас играет"));
    harness.model.setNowPlaying(track(0, 100, false, start));
    EXPECT_EQ(view->sourceText(), QStringLiteral("Проигрыватель"));
}

TEST_F(StandbyScreenTest, LockedScreenHasNoHintAndKeepsTheLayout) {
    EXPECT_FALSE(make(std::nullopt)->hint().has_value());
    EXPECT_EQ(make(StandbyScreen::defaultHint())->hint(),
              QStringLiteral("Двиньте мышью или нажмите клавишу"));
    // Only the last flag differs between the two layouts; without the hint the date may move down
    // but never up.
    const auto withHint = StandbyScreen::layout({1920, 1080}, true, true);
    const auto without = StandbyScreen::layout({1920, 1080}, true, false);
    EXPECT_GE(without.date.top(), withHint.date.top());
    // The hint stays at least 60 px above the bottom, the card is centred at x 960 of 1920, and
    // more than 40 px separate the time from the card.
    EXPECT_LE(withHint.hint.bottom(), 1080 - 60);
    EXPECT_DOUBLE_EQ(withHint.card.width(), StandbyScreen::cardWidth);
    EXPECT_DOUBLE_EQ(withHint.card.center().x(), 960);
    EXPECT_LT(withHint.time.bottom() + 40, withHint.card.top());
}

TEST_F(StandbyScreenTest, NewArtworkChangesTheTint) {
    harness.model.setNowPlaying(track(0, 100, true, start));
    auto view = make(StandbyScreen::defaultHint());
    const QColor plain = view->tint();
    NowPlayingInfo covered = track(0, 100, true, start);
    covered.artworkData = sampleCover();
    harness.model.setNowPlaying(covered);
    // The same view is kept while artwork arrives, so its tint must follow the model away from the
    // no-artwork fallback.
    EXPECT_NE(view->tint(), plain);
}

TEST_F(StandbyScreenTest, ASecondRepaintsOnlyWhatChanged) {
    harness.model.setNowPlaying(track(50, 200, true, start));
    auto view = make(StandbyScreen::defaultHint());
    view->show();
    // The first tick sets a baseline, and after one second only the progress row changes, so the
    // repainted area stays under 40 px tall and within the card width.
    view->tick();
    harness.clock.advance(1);
    view->tick();
    const QRect area = view->lastTickArea();
    ASSERT_FALSE(area.isEmpty());
    EXPECT_LT(area.height(), 40) << "the progress row alone";
    EXPECT_LE(area.width(), int(StandbyScreen::cardWidth));

    // Paused, within the same minute: nothing to repaint.
    harness.model.setNowPlaying(track(50, 200, false, harness.clock.now()));
    harness.clock.advance(1);
    view->tick();
    EXPECT_TRUE(view->lastTickArea().isEmpty());
    // The minute turns: the clock repaints.
    harness.clock.advance(60);
    view->tick();
    EXPECT_GT(view->lastTickArea().height(), 100);
}

TEST_F(StandbyScreenTest, Snapshots) {
    // The three snapshots are a playing track with a 256 cover, the same track on the locked
    // screen without a hint, and no track at all.
    NowPlayingInfo playing = track(50, 200, true, start - 10);
    playing.artworkData = sampleCover(256);
    harness.model.setNowPlaying(playing);
    auto idle = make(StandbyScreen::defaultHint());
    snapshot(*idle, QStringLiteral("standby-idle-track"));
    auto locked = make(std::nullopt);
    snapshot(*locked, QStringLiteral("standby-locked"));
    harness.model.setNowPlaying(NowPlayingInfo());
    auto empty = make(StandbyScreen::defaultHint());
    snapshot(*empty, QStringLiteral("standby-no-track"));
}

} // namespace
