/*
 * Tests for ControlTile press, click, hover, fill and title fitting, for SliderRow's percent label
 * and symbol click, and a snapshot of both. The fixture turns motion off so every animated value
 * takes its end value at once. Each tile from make() is sized, shown and wired to count clicks
 * into the fixture. AppearanceReset guards the shared appearance changes.
 */
#include "../Design/ViewTesting.h"
#include "NotchUI/Components/ControlTile.h"
#include "NotchUI/Components/SliderRow.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Design/Typo.h"

#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace quillmere;
using namespace quillmere::test;

namespace {

class ControlTileTest : public testing::Test {
protected:
    // The appearance member is built before this body runs, so it already exists when the speed is
    // changed.
    ControlTileTest() {
        // Without motion every change lands at once.
        Appearance::shared().setSpeed(MotionSpeed::off);
    }
    // Each tile is 100 × 46 and shown, and every click it reports adds one to clicks.
    std::unique_ptr<ControlTile> make(bool on, std::optional<QColor> tint = std::nullopt) {
        auto tile = std::make_unique<ControlTile>(
            QStringLiteral("moon.fill"), QStringLiteral("Фокус"), on, tint, [this] { ++clicks; });
        tile->resize(100, 46);
        tile->show();
        return tile;
    }
    AppearanceReset appearance;
    int clicks = 0;
};

} // namespace

// A release 23 points away along either axis still clicks; 24 points, or (-30, 5), does not. The
// press always shrinks the tile to pressedScale, and the release always restores it.
TEST_F(ControlTileTest, AReleaseWithin24PointsIsAClick) {
    const struct {
        QPoint offset;
        bool clicks;
    } cases[] = {{{0, 0}, true},   {{23, 0}, true},  {{0, -23}, true},
                 {{24, 0}, false}, {{0, 24}, false}, {{-30, 5}, false}};
    for (const auto& c : cases) {
        auto tile = make(false);
        // Each case gets a fresh tile and a zeroed counter, so no press or count carries over.
        clicks = 0;
        const QPoint start(40, 20);
        QTest::mousePress(tile.get(), Qt::LeftButton, {}, start);
        EXPECT_TRUE(tile->isPressed());
        EXPECT_DOUBLE_EQ(tile->scale(), ControlTile::pressedScale);
        QTest::mouseRelease(tile.get(), Qt::LeftButton, {}, start + c.offset);
        EXPECT_EQ(clicks, c.clicks ? 1 : 0) << c.offset.x() << "," << c.offset.y();
        EXPECT_FALSE(tile->isPressed());
        EXPECT_DOUBLE_EQ(tile->scale(), 1) << "back to full size either way";
    }
}

// The synthetic enter and leave events set the hover state directly, without moving a real
// pointer.
TEST_F(ControlTileTest, HoverFadesOnlyATileThatIsOff) {
    auto off = make(false);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(off.get(), &enter);
    EXPECT_DOUBLE_EQ(off->fillOpacity(), ControlTile::hoveredOffOpacity);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(off.get(), &leave);
    EXPECT_DOUBLE_EQ(off->fillOpacity(), 1);

    auto on = make(true);
    QCoreApplication::sendEvent(on.get(), &enter);
    // A tile that is on keeps full opacity under the pointer.
    EXPECT_DOUBLE_EQ(on->fillOpacity(), 1);
}

TEST_F(ControlTileTest, FillFollowsTintAndState) {
    auto plain = make(true);
    // Without a tint, the on fill is the accent colour; with one, it is the tint.
    EXPECT_EQ(plain->onFill(), Palette::accent());
    auto tinted = make(true, QColor(Qt::red));
    EXPECT_EQ(tinted->onFill(), QColor(Qt::red));
    EXPECT_DOUBLE_EQ(tinted->onBlend(), 1);
    tinted->setState(QStringLiteral("moon.fill"), QStringLiteral("Фокус"), false, QColor(Qt::red));
    // With motion off, switching to off drops the blend from 1 to 0 at once.
    EXPECT_DOUBLE_EQ(tinted->onBlend(), 0) << "motion off: switched at once";
}

// At width 60, the long title first drops below the tiny font but not under floor(0.75 × tiny),
// for example 8 px for an 11 px tiny. It still ends in an ellipsis.
TEST_F(ControlTileTest, ALongTitleShrinksBeforeItIsElided) {
    auto tile = make(false);
    tile->resize(60, 46);
    tile->setState(QStringLiteral("moon.fill"), QStringLiteral("Очень длинное название плитки"),
                   false, std::nullopt);
    EXPECT_LT(tile->titleFont().pixelSize(), Typo::tiny().pixelSize());
    EXPECT_GE(tile->titleFont().pixelSize(), std::floor(Typo::tiny().pixelSize() * 0.75));
    EXPECT_TRUE(tile->shownTitle().endsWith(QChar(0x2026)));
}

TEST(SliderRowLabel, RoundsHalvesAwayFromZero) {
    const struct {
        double value;
        const char* text;
    } cases[] = {{0.444, "44%"}, {0.125, "13%"}, {0, "0%"}, {1, "100%"}, {0.005, "1%"}};
    for (const auto& c : cases) {
        EXPECT_EQ(SliderRow::percentText(c.value), QString::fromUtf8(c.text)) << c.value;
    }
    // Non-finite values still produce some text rather than an empty label.
    EXPECT_FALSE(SliderRow::percentText(std::nan("")).isEmpty());
    EXPECT_FALSE(SliderRow::percentText(INFINITY).isEmpty());
}

TEST(SliderRowSymbol, AClickRunsTheActionOnlyWhenThereIsOne) {
    AppearanceReset appearance;
    int clicks = 0;
    SliderRow with(QStringLiteral("speaker.wave.2.fill"), 0.5, std::nullopt, [&] { ++clicks; }, {},
                   {});
    with.resize(300, 20);
    // Clicking the centre of the symbol runs the action when one is given.
    QTest::mouseClick(&with, Qt::LeftButton, {}, with.symbolRect().center().toPoint());
    EXPECT_EQ(clicks, 1);
    SliderRow without(QStringLiteral("sun.max.fill"), 0.5, std::nullopt, {}, {}, {});
    without.resize(300, 20);
    QTest::mouseClick(&without, Qt::LeftButton, {}, without.symbolRect().center().toPoint());
    // With no action, a click on the symbol leaves the value at 0.5 instead of moving the slider.
    EXPECT_DOUBLE_EQ(without.value(), 0.5);
}

TEST(ControlTileSnapshots, OnOffHoveredAndASliderRow) {
    AppearanceReset appearance;
    Appearance::shared().setSpeed(MotionSpeed::off);
    QWidget strip;
    strip.resize(420, 90);
    auto* on = new ControlTile(QStringLiteral("wifi"), QStringLiteral("Wi-Fi"), true,
                               Palette::info(), {}, &strip);
    auto* off = new ControlTile(QStringLiteral("cup.and.saucer.fill"), QStringLiteral("Кофеин"),
                                false, std::nullopt, {}, &strip);
    auto* hovered = new ControlTile(QStringLiteral("lock.fill"), QStringLiteral("Замок"), false,
                                    std::nullopt, {}, &strip);
    // The three tiles are 95 wide and 7 apart: 10–105, 112–207 and 214–309.
    on->setGeometry(10, 5, 95, 46);
    off->setGeometry(112, 5, 95, 46);
    hovered->setGeometry(214, 5, 95, 46);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(hovered, &enter);
    auto* row = new SliderRow(QStringLiteral("speaker.wave.2.fill"), 0.62, std::nullopt, {}, {}, {},
                              &strip);
    row->setGeometry(10, 60, 400, 20);
    strip.show();
    // Pending events are processed after show, so layout and hover state have landed before the
    // render.
    QCoreApplication::processEvents();
    EXPECT_TRUE(saveSnapshot(render(strip, QColor(18, 18, 20)), QStringLiteral("control-tiles")));
}
