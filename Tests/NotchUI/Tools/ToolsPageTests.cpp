/*
 * Tests the tools page over a model on fakes: which chips show for the enabled module tabs, how
 * the selected tab and its pane follow chip clicks and tab changes, the status item of each tool,
 * chip motion, rendering without the raster thread pool, and when the load monitor samples. Each
 * test opens the page through ToolsPageFixture, which expands the panel on the tools page and
 * shows the page. It then drives the model or clicks chips, and checks the model's toolsTab
 * against the page's chips and panes. Most checks follow a model setter directly, with no event
 * processing between, so the page must react at once.
 */
#include "RasterPool.h"
#include "ToolsTesting.h"

#include "NotchCore/Support/Format.h"
#include "NotchCore/System/LoadMonitor.h"
#include "NotchCore/Tools/CalculatorModel.h"
#include "NotchCore/Tools/TimerService.h"
#include "NotchUI/Pages/CalculatorPane.h"
#include "NotchUI/Pages/LoadPane.h"
#include "NotchUI/Pages/TimerPane.h"
#include "NotchUI/Pages/ToolsChip.h"

using namespace quillmere;
using namespace quillmere::test;

namespace {

using Tab = AppModel::ToolsTab;

// An empty subclass gives these tests their own suite name; the model, the harness and the helpers
// all come from ToolsPageFixture.
class ToolsPageTest : public ToolsPageFixture {};

TEST_F(ToolsPageTest, ChipsFollowTheEnabledTabs) {
    // Each row pairs the enabled module tabs with the chips expected, in order. For {timer, files}
    // only the timer chip shows, since files is no tool. For {files, tasks} no tool is enabled,
    // yet all three chips show. For {load, calculator} the chips come out calculator then load,
    // whatever the order of the set.
    const struct {
        TabSet enabled;
        QList<Tab> chips;
    } cases[] = {
        {{ModuleTab::timer, ModuleTab::files}, {Tab::timer}},
        {{ModuleTab::files, ModuleTab::tasks}, {Tab::calculator, Tab::timer, Tab::load}},
        {{ModuleTab::load, ModuleTab::calculator}, {Tab::calculator, Tab::load}},
        {{ModuleTab::calculator, ModuleTab::timer, ModuleTab::load},
         {Tab::calculator, Tab::timer, Tab::load}},
    };
    // The page is opened once, so each row also checks the change from the row before it, not only
    // a fresh build.
    ToolsPage& shown = openPage();
    for (const auto& c : cases) {
        model.setEnabledTabs(c.enabled);
        EXPECT_EQ(shown.chipTabs(), c.chips);
        // Asserted, so that the chip lookups below never run against a chip count that differs
        // from the case.
        ASSERT_EQ(shown.chips().size(), c.chips.size());
        // The selection stays among the chips, and exactly its chip is selected.
        EXPECT_TRUE(c.chips.contains(model.toolsTab()));
        for (Tab tab : c.chips) {
            EXPECT_EQ(shown.chip(tab)->isSelected(), tab == model.toolsTab());
        }
    }
}

// The tabs are narrowed before openPage, so the page is built with a single tool from the start.
TEST_F(ToolsPageTest, OneEnabledTabShowsOneSelectedChipAndItsPane) {
    model.setEnabledTabs({ModuleTab::timer});
    ToolsPage& shown = openPage();
    ASSERT_EQ(shown.chips().size(), 1);
    EXPECT_TRUE(shown.chip(Tab::timer)->isSelected());
    EXPECT_NE(shown.timerPane(), nullptr);
}

// Load is selected first, then dropped: the selection goes to calculator, the first chip in chip
// order, although timer was listed first in the set.
TEST_F(ToolsPageTest, DisablingTheSelectedTabMovesToTheFirst) {
    ToolsPage& shown = openPage();
    click(shown.chip(Tab::load));
    ASSERT_EQ(model.toolsTab(), Tab::load);
    ASSERT_NE(shown.loadPane(), nullptr);

    model.setEnabledTabs({ModuleTab::timer, ModuleTab::calculator});
    EXPECT_EQ(model.toolsTab(), Tab::calculator);
    EXPECT_TRUE(shown.chip(Tab::calculator)->isSelected());
    EXPECT_NE(shown.calculatorPane(), nullptr);
    // Leaving the load tab also stops the load monitor.
    EXPECT_FALSE(model.load().isRunning());
}

// The timer keeps running while its tab stays enabled, and it is stopped once the tab is removed.
TEST_F(ToolsPageTest, TheTimerStopsWhenItsTabGoes) {
    openPage();
    model.timers().start(300);
    model.setEnabledTabs({ModuleTab::calculator, ModuleTab::timer});
    EXPECT_TRUE(model.timers().isActive());
    model.setEnabledTabs({ModuleTab::calculator});
    EXPECT_FALSE(model.timers().isActive());
}

TEST_F(ToolsPageTest, ChipsSwitchThePane) {
    ToolsPage& shown = openPage();
    EXPECT_NE(shown.calculatorPane(), nullptr);
    click(shown.chip(Tab::timer));
    EXPECT_EQ(model.toolsTab(), Tab::timer);
    EXPECT_NE(shown.timerPane(), nullptr);
    // Only the selected tool's pane is reported; the others read nullptr.
    EXPECT_EQ(shown.calculatorPane(), nullptr);
    click(shown.chip(Tab::load));
    EXPECT_NE(shown.loadPane(), nullptr);
    // Pressing the selected chip again changes nothing.
    QWidget* pane = shown.pane();
    click(shown.chip(Tab::load));
    EXPECT_EQ(shown.pane(), pane);
}

// At the default motion the chip animates its selection. With MotionSpeed::off it jumps, so
// selection() already reads 1 on the new chip and 0 on the old one right after the click.
TEST_F(ToolsPageTest, ChipsMoveWithTheMotionSetting) {
    ToolsPage& shown = openPage();
    click(shown.chip(Tab::timer));
    EXPECT_TRUE(shown.chip(Tab::timer)->isAnimating());

    Appearance::shared().setSpeed(MotionSpeed::off);
    click(shown.chip(Tab::load));
    EXPECT_FALSE(shown.chip(Tab::load)->isAnimating());
    EXPECT_EQ(shown.chip(Tab::load)->selection(), 1);
    EXPECT_EQ(shown.chip(Tab::timer)->selection(), 0);
}

TEST_F(ToolsPageTest, TheStatusItemFollowsTheSelectedTool) {
    ToolsPage& shown = openPage();

    // Calculator: the memory badge while memory holds a value.
    EXPECT_EQ(shown.statusText(), QString());
    // Typing 5 and adding it to memory gives the memory a value, so the badge reads M; memoryClear
    // empties it again.
    model.calculator().digit(u'5');
    model.calculator().memoryAdd();
    EXPECT_EQ(shown.statusText(), "M");
    model.calculator().memoryClear();
    EXPECT_EQ(shown.statusText(), QString());
    // Memory is refilled here, so that the final switch back to the calculator shows that its
    // status is worked out again on return.
    model.calculator().memoryAdd();

    // Timer: finished work stages from the first one, also after the cycle stops.
    click(shown.chip(Tab::timer));
    EXPECT_EQ(shown.statusText(), QString());
    model.timers().startPomodoro();
    // Advancing 1500 seconds into the pomodoro finishes the first work stage, so the count reads 1
    // along with the seal symbol.
    advance(1500);
    EXPECT_EQ(shown.statusText(), "1");
    EXPECT_EQ(shown.statusSymbol(), "checkmark.seal");
    model.timers().stop();
    EXPECT_EQ(shown.statusText(), "1");

    // Load: the memory size, always.
    click(shown.chip(Tab::load));
    // For load, the status is the formatted total memory; the fake reports 1u << 22, that is
    // 4194304 bytes.
    EXPECT_EQ(shown.statusText(), Format::bytes(model.load().snapshot().memoryTotal));
    EXPECT_EQ(model.load().snapshot().memoryTotal, 1u << 22);

    click(shown.chip(Tab::calculator));
    EXPECT_EQ(shown.statusText(), "M");
}

// Qt's raster engine hands large translucent fills, gradients and scaled images to its thread
// pool; on a busy machine a frame waiting for those threads costs far more than the drawing.
TEST_F(ToolsPageTest, EachPaneRendersOnThePaintingThread) {
    // Motion is off, so each chip click switches panes at once, before anything is rendered.
    Appearance::shared().setSpeed(MotionSpeed::off);
    ToolsPage& shown = openPage();
    // Sample data: a calculator with history, memory and an open expression, a running pomodoro.
    for (const char* key :
         {"1", "2", "3", "4", "5", "*", "2", "=", "7", "/", "8", "=", "(", "4", "+"}) {
        model.calculator().key(QString::fromLatin1(key));
    }
    model.calculator().memoryAdd();
    model.timers().startPomodoro();
    // 400 seconds into the pomodoro leaves the timer pane partway through a stage.
    advance(400);
    const struct {
        const char* name;
        Tab tab;
    } panes[] = {{"calculator", Tab::calculator}, {"timer", Tab::timer}, {"load", Tab::load}};
    Appearance& look = Appearance::shared();
    for (const auto& pane : panes) {
        click(shown.chip(pane.tab));
        ASSERT_EQ(model.toolsTab(), pane.tab);
        // Each pane is drawn in the dark and the light theme at three device pixel ratios; 1.25
        // gives a fractional scale.
        for (bool dark : {true, false}) {
            look.setTheme(dark ? NotchTheme::black : NotchTheme::system);
            look.setSystemIsDark(dark);
            QCoreApplication::processEvents();
            for (qreal ratio : {1.0, 2.0, 1.25}) {
                SCOPED_TRACE(testing::Message()
                             << pane.name << (dark ? " dark" : " light") << " at " << ratio << "x");
                // The pool is created inside the loop, once for each render, before render is
                // called, and threadsStarted is read just after that render.
                const RasterPool pool;
                render(shown, Palette::panel(), ratio);
                EXPECT_EQ(pool.threadsStarted(), 0);
            }
        }
    }
}

// The monitor is checked across five ways of leaving the screen and coming back: page turn,
// collapse, tab change, hide and destruction.
TEST_F(ToolsPageTest, TheLoadMonitorRunsExactlyWhileTheLoadTabIsOnScreen) {
    ToolsPage& shown = openPage();
    LoadMonitor& monitor = model.load();
    click(shown.chip(Tab::load));
    EXPECT_TRUE(monitor.isRunning());

    // Page turned and back.
    harness.state.select(NotchPage::player);
    EXPECT_FALSE(monitor.isRunning());
    harness.state.select(NotchPage::tools);
    EXPECT_TRUE(monitor.isRunning());

    // Panel collapsed and opened.
    harness.state.collapse();
    EXPECT_FALSE(monitor.isRunning());
    harness.state.expand(NotchPage::tools);
    EXPECT_TRUE(monitor.isRunning());

    // Tab changed and back.
    click(shown.chip(Tab::timer));
    EXPECT_FALSE(monitor.isRunning());
    click(shown.chip(Tab::load));
    EXPECT_TRUE(monitor.isRunning());

    // Page hidden and shown.
    shown.hide();
    EXPECT_FALSE(monitor.isRunning());
    shown.show();
    EXPECT_TRUE(monitor.isRunning());

    // Page gone.
    page.reset();
    EXPECT_FALSE(monitor.isRunning());
}

// showPage is called without openPage, so the widget is shown while the panel stands on the player
// page; it counts as on screen only once tools is selected.
TEST_F(ToolsPageTest, APageBesideTheShownOneIsNotOnScreen) {
    harness.state.expand(NotchPage::player);
    ToolsPage& shown = showPage();
    EXPECT_FALSE(shown.isOnScreen());
    harness.state.select(NotchPage::tools);
    EXPECT_TRUE(shown.isOnScreen());
}

// The old page leaves the fixture's slot and is destroyed only after a new page is shown. Its late
// destruction must not stop the sampling that the new page relies on.
TEST_F(ToolsPageTest, AnOldPageGoingLaterLeavesTheNewOneSampling) {
    ToolsPage& shown = openPage();
    click(shown.chip(Tab::load));
    ASSERT_TRUE(model.load().isRunning());

    // Collapsing hides the old page at once; it is deleted later, after the next opening.
    harness.state.collapse();
    shown.hide();
    // Moving the pointer out leaves page empty, so the next showPage builds a new page.
    auto old = std::move(page);
    harness.state.expand(NotchPage::tools);
    ToolsPage& fresh = showPage();
    EXPECT_TRUE(fresh.isOnScreen());
    EXPECT_TRUE(model.load().isRunning());
    old.reset();
    EXPECT_TRUE(model.load().isRunning());
}

TEST_F(ToolsPageTest, APageNeverShownReportsNothing) {
    harness.state.expand(NotchPage::tools);
    // With the panel on tools and the load tab selected, the model runs the monitor with no page
    // at all.
    model.setToolsTab(Tab::load);
    ASSERT_TRUE(model.load().isRunning());
    {
        // The page is scoped, so its destructor runs before the final check; a page never shown
        // must leave the monitor running.
        ToolsPage unseen(model);
        EXPECT_FALSE(unseen.isOnScreen());
    }
    EXPECT_TRUE(model.load().isRunning());
}

} // namespace
