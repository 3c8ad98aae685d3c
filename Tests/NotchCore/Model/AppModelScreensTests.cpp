/*
 * Checks how AppModel turns the enabled module tabs into the tabs each page offers, and how the
 * selection, the load monitor and the timer follow changes to that set. Each page offers its
 * enabled tabs, or all of them when none is enabled, and a selected tab that disappears hands over
 * to the first offered one. ScreensTest fixes the pages to player, planner and tools, which gives
 * six screens in page order, and walks them with advanceScreen. Navigation calls move the panel
 * state directly, or go to pageTurnHandler, pageSelectHandler and collapseHandler once these are
 * set.
 */
#include "ModelFixture.h"
#include "NotchCore/System/LoadMonitor.h"
#include "NotchCore/Tools/TimerService.h"
#include "QtPrinters.h"

#include <QSignalSpy>

using namespace quillmere;
using quillmere::test::ModelTest;
using Screen = AppModel::Screen;
using ShelfTab = AppModel::ShelfTab;
using ToolsTab = AppModel::ToolsTab;
using PlannerTab = AppModel::PlannerTab;

namespace {

// Every ModuleTab except the listed ones, so a case names only what it turns off.
TabSet allTabsBut(std::initializer_list<ModuleTab> removed) {
    TabSet tabs;
    for (ModuleTab tab : allCases<ModuleTab>()) {
        if (std::find(removed.begin(), removed.end(), tab) == removed.end()) {
            tabs.insert(tab);
        }
    }
    return tabs;
}

} // namespace

namespace quillmere {
// Prints a Screen as its page's raw value and tab index, for gtest failure messages and for
// PrintToString in the step cases.
void PrintTo(const AppModel::Screen& screen, std::ostream* out) {
    *out << '(' << rawValue(screen.page).toStdString() << ", " << screen.tab << ')';
}
} // namespace quillmere

// Raw values, titles and symbols go by tab. "Files" matches no shelf raw value, so fromRawValue
// returns nullopt.
TEST(AppModelTabs, RawValuesTitlesAndSymbolsFollowTheModuleTabs) {
    EXPECT_EQ(rawValue(ShelfTab::clipboard), QStringLiteral("clipboard"));
    EXPECT_EQ(rawValue(ToolsTab::load), QStringLiteral("load"));
    EXPECT_EQ(rawValue(PlannerTab::day), QStringLiteral("day"));
    EXPECT_EQ(title(ToolsTab::calculator), QStringLiteral("Счёт"));
    EXPECT_EQ(title(ShelfTab::clipboard), QStringLiteral("Буфер"));
    EXPECT_EQ(symbol(PlannerTab::day), QStringLiteral("calendar.day.timeline.left"));
    EXPECT_EQ(symbol(ToolsTab::load), QStringLiteral("gauge.with.dots.needle.33percent"));
    EXPECT_EQ(fromRawValue<ToolsTab>(QStringLiteral("timer")), ToolsTab::timer);
    EXPECT_EQ(fromRawValue<ShelfTab>(QStringLiteral("Files")), std::nullopt);
}

// The "no tools tab" and "nothing" cases show the fallback: a page with none of its tabs enabled
// offers all of them. tabCount follows the offered tools list, and the player page always counts
// one tab.
TEST_F(ModelTest, EachPageOffersItsEnabledTabsOrAllOfThemWhenNoneIs) {
    struct Case {
        const char* name;
        TabSet enabled;
        QList<ShelfTab> shelf;
        QList<ToolsTab> tools;
        QList<PlannerTab> planner;
    };
    const QList<Case> cases{
        {"everything",
         allTabsBut({}),
         {ShelfTab::files, ShelfTab::clipboard},
         {ToolsTab::calculator, ToolsTab::timer, ToolsTab::load},
         {PlannerTab::tasks, PlannerTab::day}},
        {"one of each",
         {ModuleTab::clipboard, ModuleTab::load, ModuleTab::day},
         {ShelfTab::clipboard},
         {ToolsTab::load},
         {PlannerTab::day}},
        {"no tools tab",
         allTabsBut({ModuleTab::calculator, ModuleTab::timer, ModuleTab::load}),
         {ShelfTab::files, ShelfTab::clipboard},
         {ToolsTab::calculator, ToolsTab::timer, ToolsTab::load},
         {PlannerTab::tasks, PlannerTab::day}},
        {"nothing",
         {},
         {ShelfTab::files, ShelfTab::clipboard},
         {ToolsTab::calculator, ToolsTab::timer, ToolsTab::load},
         {PlannerTab::tasks, PlannerTab::day}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.setEnabledTabs(c.enabled);
        EXPECT_EQ(model.shelfTabs(), c.shelf);
        EXPECT_EQ(model.toolsTabs(), c.tools);
        EXPECT_EQ(model.plannerTabs(), c.planner);
        EXPECT_EQ(model.tabCount(NotchPage::tools), c.tools.size());
        EXPECT_EQ(model.tabCount(NotchPage::player), 1);
    }
}

// Shelf and planner lose their selected tab and fall back to the first offered one. The tools tab
// was never touched and stays on calculator.
TEST_F(ModelTest, ATabThatDisappearsHandsTheSelectionToTheFirstEnabledOne) {
    model.setShelfTab(ShelfTab::clipboard);
    model.setPlannerTab(PlannerTab::day);

    model.setEnabledTabs(allTabsBut({ModuleTab::clipboard, ModuleTab::day}));

    EXPECT_EQ(model.shelfTab(), ShelfTab::files);
    EXPECT_EQ(model.plannerTab(), PlannerTab::tasks);
    EXPECT_EQ(model.toolsTab(), ToolsTab::calculator);
}

TEST_F(ModelTest, SettlingOnTheLoadTabSamplesOnlyWhileThePanelShowsTheToolsPage) {
    // Collapsed: the selection moves to load, which starts the monitor, and visibility then
    // stops it again.
    model.setEnabledTabs({ModuleTab::load});
    EXPECT_EQ(model.toolsTab(), ToolsTab::load);
    EXPECT_FALSE(model.load().isRunning());

    // Clearing first makes the next assignment a real change, because an equal set does not settle
    // the tabs again. With the tools page open and calculator selected, the move to load now
    // starts the monitor.
    model.setEnabledTabs({});
    model.setToolsTab(ToolsTab::calculator);
    state.expand(NotchPage::tools);
    model.setEnabledTabs({ModuleTab::load});
    EXPECT_TRUE(model.load().isRunning());
}

// With the tools page visible and load selected the monitor runs. Disabling load moves the
// selection to calculator, which stops it.
TEST_F(ModelTest, DisablingTheLoadTabOnTheOpenToolsPageStopsTheMonitor) {
    state.expand(NotchPage::tools);
    model.setToolsTab(ToolsTab::load);
    model.setToolsVisible(true);
    ASSERT_TRUE(model.load().isRunning());

    model.setEnabledTabs(allTabsBut({ModuleTab::load}));

    EXPECT_EQ(model.toolsTab(), ToolsTab::calculator);
    EXPECT_FALSE(model.load().isRunning());
}

// The timer keeps running while its tab is still offered. With no tools tab enabled all three are
// offered again, and dropping files and load leaves timer enabled. Only removing timer itself
// stops the timer and ends its activity.
TEST_F(ModelTest, OnlyDisablingTheTimerTabStopsARunningTimer) {
    model.timers().start(600);
    model.setEnabledTabs(allTabsBut({ModuleTab::calculator, ModuleTab::timer, ModuleTab::load}));
    EXPECT_TRUE(model.timers().isRunning()) << "with no tools tab, all three are offered";
    model.setEnabledTabs(allTabsBut({ModuleTab::files, ModuleTab::load}));
    EXPECT_TRUE(model.timers().isRunning());

    model.setEnabledTabs(allTabsBut({ModuleTab::timer}));
    EXPECT_FALSE(model.timers().isActive());
    EXPECT_FALSE(model.activity()) << "the timer activity ends with the timer";
}

// An equal set publishes nothing and leaves the selection on load even though load is not offered.
// A real edit through modifyEnabledTabs publishes once and moves the tools tab to calculator.
TEST_F(ModelTest, AssigningTheSameTabSetDoesNotSettleAgain) {
    const TabSet withoutLoad = allTabsBut({ModuleTab::load});
    model.setEnabledTabs(withoutLoad);
    model.setToolsTab(ToolsTab::load);
    QSignalSpy spy(&model, &AppModel::enabledTabsChanged);

    model.setEnabledTabs(withoutLoad);
    EXPECT_EQ(model.toolsTab(), ToolsTab::load);
    EXPECT_EQ(spy.count(), 0);

    model.modifyEnabledTabs([](TabSet& tabs) { tabs.erase(ModuleTab::files); });
    EXPECT_EQ(model.toolsTab(), ToolsTab::calculator);
    EXPECT_EQ(spy.count(), 1);
}

// Fixes the pages and opens the panel on player, so each screen has a known index.
class ScreensTest : public ModelTest {
protected:
    ScreensTest() {
        state.setPages({NotchPage::player, NotchPage::planner, NotchPage::tools});
        state.expand(NotchPage::player);
    }

    // Picks the tab by its index among the page's offered tabs before selecting the page, then
    // asserts that model.screen() agrees. For the player page only the page is selected.
    void show(const Screen& screen) {
        switch (screen.page) {
        case NotchPage::planner:
            model.setPlannerTab(model.plannerTabs().at(screen.tab));
            break;
        case NotchPage::tools:
            model.setToolsTab(model.toolsTabs().at(screen.tab));
            break;
        default:
            break;
        }
        state.select(screen.page);
        ASSERT_EQ(model.screen(), screen);
    }
};

// Player has one tab, planner two and tools three, giving six screens; with no pages there are
// none.
TEST_F(ScreensTest, EveryEnabledTabIsAScreenInPageOrder) {
    const QList<Screen> expected{{NotchPage::player, 0},  {NotchPage::planner, 0},
                                 {NotchPage::planner, 1}, {NotchPage::tools, 0},
                                 {NotchPage::tools, 1},   {NotchPage::tools, 2}};
    EXPECT_EQ(model.screens(), expected);

    state.setPages({});
    EXPECT_TRUE(model.screens().isEmpty());
}

// Without wrapping, steps clamp at the ends and report false only when the screen stays put: -10
// from planner 0 stops at player and reports true, and a zero step never moves. With wrapping,
// planner 1 is index 2, and 2 + 6 wraps back to 2 among six screens, so nothing moves and the
// result is false.
TEST_F(ScreensTest, StepsWalkTheScreensAndStopOrWrapAtTheEnds) {
    struct Case {
        bool wraps;
        Screen from;
        int step;
        bool moved;
        Screen to;
    };
    const QList<Case> cases{
        {false, {NotchPage::planner, 1}, 1, true, {NotchPage::tools, 0}},
        {false, {NotchPage::tools, 0}, -1, true, {NotchPage::planner, 1}},
        {false, {NotchPage::tools, 2}, 1, false, {NotchPage::tools, 2}},
        {false, {NotchPage::player, 0}, -1, false, {NotchPage::player, 0}},
        {false, {NotchPage::planner, 0}, -10, true, {NotchPage::player, 0}},
        {false, {NotchPage::player, 0}, 100, true, {NotchPage::tools, 2}},
        {false, {NotchPage::planner, 0}, 0, false, {NotchPage::planner, 0}},
        {true, {NotchPage::tools, 2}, 1, true, {NotchPage::player, 0}},
        {true, {NotchPage::player, 0}, -1, true, {NotchPage::tools, 2}},
        {true, {NotchPage::planner, 1}, 6, false, {NotchPage::planner, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.from) + " by " + std::to_string(c.step) +
                     (c.wraps ? " wrapping" : ""));
        appearance.setWrapsPages(c.wraps);
        show(c.from);
        EXPECT_EQ(model.advanceScreen(c.step), c.moved);
        EXPECT_EQ(model.screen(), c.to);
    }
}

// One step from timer reaches load. The step goes through the tools tab change, so the monitor
// starts just as it does with setToolsTab.
TEST_F(ScreensTest, TurningOntoTheLoadTabStartsTheMonitorThroughTheTabChange) {
    show({NotchPage::tools, 1});
    EXPECT_TRUE(model.advanceScreen(1));
    EXPECT_EQ(model.toolsTab(), ToolsTab::load);
    EXPECT_TRUE(model.load().isRunning());
}

// With only the player page there is one screen and no step moves. With only the shelf page its
// two tabs are the screens, and the step past clipboard fails.
TEST_F(ScreensTest, ASinglePageTurnsOnlyBetweenItsOwnTabs) {
    state.setPages({NotchPage::player});
    EXPECT_FALSE(model.advanceScreen(1));

    state.setPages({NotchPage::shelf});
    EXPECT_TRUE(model.advanceScreen(1));
    EXPECT_EQ(model.shelfTab(), ShelfTab::clipboard);
    EXPECT_FALSE(model.advanceScreen(1));
    EXPECT_TRUE(model.advanceScreen(-1));
    EXPECT_EQ(model.shelfTab(), ShelfTab::files);
}

// With tab paging off each page counts as one screen. A step from planner lands on tools with both
// pages' tabs unchanged, and tools is last, so the next step fails.
TEST_F(ScreensTest, WithoutTabPagingStepsGoPageByPageAndLeaveTheTabs) {
    appearance.setTabPaging(false);
    show({NotchPage::planner, 0});

    EXPECT_TRUE(model.advanceScreen(1));
    EXPECT_EQ(state.page(), NotchPage::tools);
    EXPECT_EQ(model.toolsTab(), ToolsTab::calculator);
    EXPECT_EQ(model.plannerTab(), PlannerTab::tasks);
    EXPECT_FALSE(model.advanceScreen(1));
}

// Once the handlers are set they take over: the panel stays expanded on player and turns and
// collapses are only recorded. showPage hands on a page index, with tools at 2; notes is not among
// the pages, so it never reaches the handler.
TEST_F(ScreensTest, PageOperationsGoThroughTheNavigatorWhenItIsThere) {
    // Without handlers the panel state moves at once.
    model.turnPage(1);
    EXPECT_EQ(model.screen(), (Screen{NotchPage::planner, 0}));
    model.showPage(NotchPage::tools);
    EXPECT_EQ(state.page(), NotchPage::tools);
    model.showPage(0);
    EXPECT_EQ(state.page(), NotchPage::player);
    model.collapsePanel();
    EXPECT_EQ(state.mode(), NotchMode::closed);

    QList<int> turns;
    QList<int> selections;
    int collapses = 0;
    model.pageTurnHandler = [&](int step) { turns.append(step); };
    model.pageSelectHandler = [&](int index) { selections.append(index); };
    model.collapseHandler = [&] { ++collapses; };
    state.expand(NotchPage::player);

    model.turnPage(-1);
    model.showPage(NotchPage::tools);
    model.showPage(NotchPage::notes);
    model.showPage(1);
    model.collapsePanel();

    EXPECT_EQ(turns, QList{-1});
    EXPECT_EQ(selections, (QList{2, 1})) << "a page that is not enabled is not offered";
    EXPECT_EQ(collapses, 1);
    EXPECT_EQ(state.page(), NotchPage::player);
    EXPECT_EQ(state.mode(), NotchMode::expanded);
}

// isCalculating needs the tools page selected with the calculator tab, whatever the panel mode.
TEST_F(ModelTest, TypedCharactersBelongToTheCalculatorOnItsTabOnly) {
    state.select(NotchPage::tools);
    EXPECT_TRUE(model.isCalculating()) << "also while the panel is collapsed";
    model.setToolsTab(ToolsTab::timer);
    EXPECT_FALSE(model.isCalculating());
    model.setToolsTab(ToolsTab::calculator);
    state.select(NotchPage::player);
    EXPECT_FALSE(model.isCalculating());
}

// While a device activity is presented, the expanded content is that device, even with no pages.
// Otherwise it is the pages, or empty when there are none; a voice activity is not a device one,
// so the pages come back.
TEST_F(ModelTest, TheOpenPanelShowsTheDeviceOfAShownDeviceActivityElseThePagesOrTheHint) {
    const BluetoothDeviceInfo pods{
        QStringLiteral("aa"), QStringLiteral("Наушники"), true, 80, 75, {}, {}, {}};
    EXPECT_EQ(model.expandedContent(), AppModel::ExpandedContent::pages());
    EXPECT_TRUE(model.expandedContent().showsPages());

    state.setPages({});
    EXPECT_EQ(model.expandedContent(), AppModel::ExpandedContent::empty());

    model.present(NotchActivity::device(pods));
    EXPECT_EQ(model.expandedContent(), AppModel::ExpandedContent::device(pods));
    state.setPages({NotchPage::player});
    EXPECT_EQ(model.expandedContent(), AppModel::ExpandedContent::device(pods));

    model.present(NotchActivity::voice(VoicePhase::listening(0.1f)));
    EXPECT_EQ(model.expandedContent(), AppModel::ExpandedContent::pages());
}
