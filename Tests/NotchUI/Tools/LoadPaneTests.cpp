/*
 * Tests the load pane in two layers. First, its text and drawing helpers are checked as static
 * functions on fixed inputs, including NaN and infinities. Then whole panes run on a tools page,
 * one driven by a scripted source whose counters grow at each read and one by the real
 * SystemLoadSource. Processor share and network rates need two readings, so the tests step harness
 * time and tick the model. Memory, disk and uptime captions, by contrast, must appear as soon as
 * the pane opens.
 */
#include "ToolsTesting.h"

#include "NotchCore/Notifications/NotificationSoundPlayer.h"
#include "NotchCore/Support/Format.h"
#include "NotchCore/Support/MemoryDefaultsStore.h"
#include "NotchCore/System/LoadMonitor.h"
#include "NotchCore/System/SystemLoadSource.h"
#include "NotchUI/Pages/LoadGauge.h"
#include "NotchUI/Pages/LoadPane.h"
#include "NotchUI/Pages/LoadSparkline.h"

#include <QThread>

#include <cmath>
#include <limits>

using namespace quillmere;
using namespace quillmere::test;

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
// One GiB, 2^30 bytes.
constexpr std::uint64_t gib = 1ull << 30;

// A machine whose processor gets busier at every reading and whose network moves.
class BusyLoadSource final : public LoadSource {
public:
    // Each read adds 10 + 8·(readings mod 5) busy ticks out of 100. From the second read on, the
    // shares between reads cycle through 26, 34, 42, 10 and 18 %.
    std::optional<Ticks> cpuTicks() override {
        ++readings;
        busy += 10 + 8 * (readings % 5);
        total += 100;
        return Ticks{busy, total};
    }
    // 6 of 16 GiB is 37.5 %, which the pane shows as 38 %.
    std::optional<Memory> memory() override { return Memory{6 * gib, 16 * gib}; }
    std::optional<NetworkBytes> networkBytes() override {
        // Every read adds 3.5 MB received. Reads 2 s apart therefore give the 3'500'000 / 2.0 rate
        // the tests expect.
        received += 3'500'000;
        sent += 42'000;
        return NetworkBytes{received, sent};
    }
    // 30.5 % used of what a user can have: shown as 31 %, as df rounds.
    std::optional<Disk> disk() override { return Disk{29 * gib, 66 * gib}; }

    int readings = 0;
    double busy = 0;
    double total = 0;
    std::uint64_t received = 0;
    std::uint64_t sent = 0;
};

// Shares are rounded to whole percents, with 0.375 giving 38 %. NaN and infinities give "0%".
TEST(LoadPaneTexts, Percentages) {
    const struct {
        double share;
        const char* text;
    } cases[] = {
        {0.375, "38%"}, {0.004, "0%"}, {0, "0%"},   {1, "100%"},
        {0.5, "50%"},   {nan, "0%"},   {inf, "0%"}, {-inf, "0%"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LoadPane::percent(c.share), QString::fromLatin1(c.text)) << c.share;
    }
}

// The memory caption uses the snapshot's own share.
TEST(LoadPaneTexts, Captions) {
    LoadSnapshot s;
    s.memoryUsed = 8 * gib;
    s.memoryTotal = 16 * gib;
    s.memory = 0.5;
    EXPECT_EQ(LoadPane::memoryCaption(s), Format::bytes(8 * gib) + QStringLiteral(" · 50%"));

    // Used bytes and the used share, as the memory row and df show them.
    s.diskUsed = 375 * gib;
    s.diskAvailable = 125 * gib;
    // The disk share is used / (used + available): 375/(375+125) = 75 %. With nothing used, or
    // nothing at all, only "0%" is shown.
    EXPECT_EQ(LoadPane::diskCaption(s), Format::bytes(375 * gib) + QStringLiteral(" · 75%"));
    s.diskUsed = 0;
    s.diskAvailable = 500 * gib;
    EXPECT_EQ(LoadPane::diskCaption(s), QStringLiteral("0%"));
    s.diskAvailable = 0;
    EXPECT_EQ(LoadPane::diskCaption(s), QStringLiteral("0%"));
}

TEST(LoadGaugeBar, WidthAndColour) {
    AppearanceReset reset;
    const struct {
        double value;
        double width;
        bool warning;
    } cases[] = {
        {0, 3, false},   {0.5, 100, false}, {0.85, 170, false}, {0.86, 172, true},
        {1, 200, true},  {1.7, 200, true},  {-0.2, 3, false},   {nan, 3, false},
        {inf, 3, false}, {-inf, 3, false},  {0.01, 3, false},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(LoadGauge::barWidthFor(c.value, 200), c.width, 1e-9) << c.value;
        EXPECT_EQ(LoadGauge::barColorFor(c.value),
                  c.warning ? Palette::warning() : Palette::accent())
            << c.value;
    }
    EXPECT_EQ(LoadGauge::barWidthFor(0.5, nan), 3);
}

TEST(LoadSparklineCurve, PointsOnTheScale) {
    const QSizeF size(200, 38);
    const double h = size.height();
    // Collects the y of every path element, one per value for an open curve.
    const auto ys = [&](const QList<double>& values) {
        const QPainterPath path = LoadSparkline::curve(values, size, false);
        QList<double> out;
        for (int i = 0; i < path.elementCount(); ++i) {
            out << path.elementAt(i).y;
        }
        return out;
    };
    // Small loads stay on the 25 % scale: a flat line at 0.4 of the usable height.
    for (double y : ys({0.1, 0.1})) {
        // y = h − 2 − (h − 4)·v/scale, with a 2 px inset top and bottom. Here v = 0.1 on the 0.25
        // scale gives 0.4.
        EXPECT_NEAR(y, h - 2 - (h - 4) * 0.4, 1e-9);
    }
    // The largest value reaches 1/1.3 of the usable height.
    EXPECT_NEAR(ys({0.2, 1}).at(1), 2 + (h - 4) * (1 - 1 / 1.3), 1e-9);
    // Figures that are not numbers lie on the floor line and leave the scale alone.
    const QList<double> odd = ys({nan, 0.1, inf, 0.1});
    EXPECT_NEAR(odd.at(0), h - 2, 1e-9);
    EXPECT_NEAR(odd.at(1), h - 2 - (h - 4) * 0.4, 1e-9);
    EXPECT_NEAR(odd.at(2), h - 2, 1e-9);
    // x steps evenly across the width.
    const QPainterPath line = LoadSparkline::curve({0, 0.5, 1}, size, false);
    // x = i·width/(n − 1), so three values land at 0, 100 and 200.
    EXPECT_DOUBLE_EQ(line.elementAt(1).x, 100);
    EXPECT_DOUBLE_EQ(line.elementAt(2).x, 200);
    // Closed, the fill runs down to the bottom corners.
    const QPainterPath fill = LoadSparkline::curve({0.1, 0.3}, size, true);
    // Element 2 is the corner below the last point and element 3 the corner below the first.
    EXPECT_EQ(fill.elementAt(2).x, 200);
    EXPECT_EQ(fill.elementAt(2).y, h);
    EXPECT_EQ(fill.elementAt(3).x, 0);
    EXPECT_EQ(fill.elementAt(3).y, h);
    // A single value can't make a closed shape, so the path is empty.
    EXPECT_TRUE(LoadSparkline::curve({0.5}, size, true).isEmpty());
}

// Builds its own AppModel around the busy source, with the harness clock, scheduler, appearance,
// defaults and sound player.
class LoadPaneTest : public ToolsPageFixture {
protected:
    LoadPaneTest() {
        source = std::make_shared<BusyLoadSource>();
        busyModel = std::make_unique<AppModel>(
            harness.state,
            AppModel::Environment{harness.clock, harness.scheduler, harness.appearance,
                                  harness.defaults, harness.sounds.player, source, nullptr});
        // Not the machine's own: the pictures stay the same from run to run.
        busyModel->load().systemUptime = [] { return 3 * 86400.0 + 5 * 3600 + 12 * 60; };
        busyModel->setToolsTab(AppModel::ToolsTab::load);
    }
    // Opens the tools page on `busyModel` and keeps it in the fixture's `page`.
    LoadPane& openBusy() {
        harness.state.expand(NotchPage::tools);
        page = std::make_unique<ToolsPage>(*busyModel);
        page->resize(toolsPageSize);
        page->show();
        return *page->loadPane();
    }
    // Moves harness time first, so the tick reads the new time.
    void advanceBusy(double seconds) {
        harness.scheduler.advance(seconds);
        busyModel->advanceTick(harness.clock.now());
    }

    // `page` belongs to the base fixture and would outlive `busyModel`, which it shows. Resetting
    // it here destroys the page first.
    ~LoadPaneTest() override { page.reset(); }

    std::shared_ptr<BusyLoadSource> source;
    std::unique_ptr<AppModel> busyModel;
};

// Four half-second ticks make one 2 s interval. That gives the first history entry, the processor
// caption and the download rate. The graph keeps its placeholder until a second entry arrives 2 s
// later, and 48 s more then fill the history shown.
TEST_F(LoadPaneTest, WaitsForTwoSharesThenDrawsTheGraph) {
    Appearance::shared().setSpeed(MotionSpeed::off);
    LoadPane& shown = openBusy();
    ASSERT_TRUE(busyModel->load().isRunning());

    // Right after opening: no share and no rates yet, the slow figures at once.
    EXPECT_EQ(shown.cpuGauge()->caption(), QString()) << "no share before the second sample";
    EXPECT_EQ(shown.downloadText(), Format::speed(0));
    EXPECT_EQ(shown.memoryGauge()->caption(), Format::bytes(6 * gib) + QStringLiteral(" · 38%"));
    EXPECT_EQ(shown.diskGauge()->caption(), Format::bytes(29 * gib) + QStringLiteral(" · 31%"));
    EXPECT_EQ(page->statusText(), Format::bytes(16 * gib));
    EXPECT_TRUE(shown.sparkline()->showsPlaceholder());
    snapshots(QStringLiteral("load-waiting"));

    for (int i = 0; i < 4; ++i) {
        advanceBusy(0.5);
    }
    EXPECT_EQ(busyModel->load().history().size(), 1);
    EXPECT_TRUE(shown.sparkline()->showsPlaceholder());
    EXPECT_EQ(shown.cpuGauge()->caption(), LoadPane::percent(busyModel->load().snapshot().cpu));
    EXPECT_EQ(shown.downloadText(), Format::speed(3'500'000 / 2.0));

    for (int i = 0; i < 4; ++i) {
        advanceBusy(0.5);
    }
    EXPECT_FALSE(shown.sparkline()->showsPlaceholder());
    for (int i = 0; i < 24; ++i) {
        advanceBusy(2);
    }
    EXPECT_EQ(shown.sparkline()->history(), busyModel->load().history());
    snapshots(QStringLiteral("load-filled"));
}

// With motion on, a new reading animates the bar. With motion off, the bar jumps straight to
// barWidthFor of the share at the gauge's width.
TEST_F(LoadPaneTest, BarsMoveWithTheMotionSetting) {
    LoadPane& shown = openBusy();
    advanceBusy(2);
    EXPECT_TRUE(shown.cpuGauge()->isAnimating());
    const double full = shown.cpuGauge()->width();
    Appearance::shared().setSpeed(MotionSpeed::off);
    advanceBusy(2);
    EXPECT_FALSE(shown.cpuGauge()->isAnimating());
    EXPECT_NEAR(shown.cpuGauge()->barWidth(),
                LoadGauge::barWidthFor(busyModel->load().snapshot().cpu, full), 1e-9);
}

// The real machine: memory, disk and uptime at once, the first processor share one sampling
// interval later.
class SystemLoadPaneTest : public ToolsPageFixture {
protected:
    SystemLoadPaneTest()
        : systemModel(harness.state,
                      AppModel::Environment{harness.clock, harness.scheduler, harness.appearance,
                                            harness.defaults, harness.sounds.player,
                                            std::make_shared<SystemLoadSource>(), nullptr}) {}

    AppModel systemModel;
};

// Memory, disk, uptime and the total memory in the status all show at once from the real machine.
// After 1.5 s of harness time there is still no history, and the entry arrives only at 2 s.
TEST_F(SystemLoadPaneTest, FillsTheSlowFiguresAtOnceAndTheProcessorLater) {
    harness.state.expand(NotchPage::tools);
    systemModel.setToolsTab(AppModel::ToolsTab::load);
    ToolsPage shown(systemModel);
    shown.resize(toolsPageSize);
    shown.show();
    LoadPane* pane = shown.loadPane();
    ASSERT_NE(pane, nullptr);
    const LoadSnapshot& s = systemModel.load().snapshot();
    EXPECT_GT(s.memoryTotal, 0u);
    EXPECT_GT(s.diskUsed + s.diskAvailable, 0u);
    EXPECT_GT(s.uptime, 0);
    EXPECT_EQ(pane->memoryGauge()->caption(), LoadPane::memoryCaption(s));
    EXPECT_EQ(pane->diskGauge()->caption(), LoadPane::diskCaption(s));
    EXPECT_EQ(pane->uptimeText(), Format::uptime(s.uptime));
    EXPECT_EQ(shown.statusText(), Format::bytes(s.memoryTotal));
    EXPECT_TRUE(systemModel.load().history().isEmpty());
    EXPECT_EQ(pane->cpuGauge()->caption(), QString());

    harness.scheduler.advance(1.5);
    systemModel.advanceTick(harness.clock.now());
    EXPECT_TRUE(systemModel.load().history().isEmpty());
    // The machine's counters move in ticks of 10 ms: let some pass, or a quick second reading
    // measures no interval yet.
    QThread::msleep(100);
    harness.scheduler.advance(0.5);
    systemModel.advanceTick(harness.clock.now());
    EXPECT_EQ(systemModel.load().history().size(), 1);
    EXPECT_EQ(pane->cpuGauge()->caption(), LoadPane::percent(s.cpu));
}

} // namespace
