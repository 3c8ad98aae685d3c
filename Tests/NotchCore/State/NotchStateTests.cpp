/*
 * Exercises NotchState, the mode machine for the closed notch, the activity-widened notch and the
 * expanded panel. It also covers the page list, page selection and stepping, and the sizes derived
 * from metrics and Appearance. The layout-change callback must fire exactly once for each change
 * that alters the layout and never for a call that changes nothing. The Qt signals follow the same
 * rule.
 */
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/State/NotchState.h"
#include "NotchCore/Support/MemoryDefaultsStore.h"
#include "QtPrinters.h"
#include "StatePrinters.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <vector>

using namespace quillmere;

namespace {

// A 1512-point screen with a drawn notch of 190 × 32 at its top.
NotchMetrics screenMetrics() {
    // The notch is centred: 661 + 190 / 2 = 756 = 1512 / 2. The last field is hasPhysicalNotch.
    return {QRectF(0, 0, 1512, 982), QRectF(661, 0, 190, 32), false};
}

// Records the mode given by every layout-change report.
class NotchStateTest : public ::testing::Test {
protected:
    NotchStateTest() {
        state.setOnLayoutChange([this](NotchMode mode) { layouts.push_back(mode); });
    }

    MemoryDefaultsStore store;
    Appearance appearance{store};
    NotchState state{screenMetrics(), appearance};
    std::vector<NotchMode> layouts;
};

} // namespace

// The closed size is the bare notch. The radius 12 matches the soft style's collapsed value tested
// below.
TEST_F(NotchStateTest, FreshStateIsTheClosedNotchOnThePlayer) {
    EXPECT_EQ(state.mode(), NotchMode::closed);
    EXPECT_EQ(state.page(), NotchPage::player);
    EXPECT_EQ(state.pages().size(), 9);
    EXPECT_EQ(state.pages().first(), NotchPage::player);
    EXPECT_EQ(state.pages().last(), NotchPage::notes);
    EXPECT_FALSE(state.isWarmingUp());
    EXPECT_EQ(state.activityWidth(), 0);
    EXPECT_EQ(state.overlayHeight(), std::nullopt);
    EXPECT_EQ(state.currentSize(), QSizeF(190, 32));
    EXPECT_EQ(state.cornerRadius(), 12);
}

// Each case builds a fresh state, runs before, and only then installs the recorder, so only the
// call's own reports count. A case with reports set must produce exactly one report carrying the
// mode after the call. Rules covered include these: a positive width turns closed into activity,
// and 0 or a negative width closes it. While expanded, width changes are reported but keep the
// mode. An overlay height change is reported only while expanded.
TEST_F(NotchStateTest, TransitionTable) {
    const NotchMetrics moved{QRectF(1512, 0, 1920, 1080), QRectF(2377, 0, 190, 32), false};
    const struct {
        const char* name;
        std::function<void(NotchState&)> before;
        std::function<void(NotchState&)> call;
        NotchMode after;
        bool reports;
    } cases[] = {
        {"closed, positive width",
         {},
         [](auto& s) { s.setActivityWidth(180); },
         NotchMode::activity,
         true},
        {"closed, width 0 again",
         {},
         [](auto& s) { s.setActivityWidth(0); },
         NotchMode::closed,
         false},
        {"activity, width 0", [](auto& s) { s.setActivityWidth(180); },
         [](auto& s) { s.setActivityWidth(0); }, NotchMode::closed, true},
        {"activity, negative width", [](auto& s) { s.setActivityWidth(180); },
         [](auto& s) { s.setActivityWidth(-5); }, NotchMode::closed, true},
        {"activity, another width", [](auto& s) { s.setActivityWidth(180); },
         [](auto& s) { s.setActivityWidth(150); }, NotchMode::activity, true},
        {"activity, same width", [](auto& s) { s.setActivityWidth(180); },
         [](auto& s) { s.setActivityWidth(180); }, NotchMode::activity, false},
        {"expanded, new width", [](auto& s) { s.expand(); },
         [](auto& s) { s.setActivityWidth(150); }, NotchMode::expanded, true},
        {"closed, expand", {}, [](auto& s) { s.expand(); }, NotchMode::expanded, true},
        {"activity, toggle", [](auto& s) { s.setActivityWidth(180); }, [](auto& s) { s.toggle(); },
         NotchMode::expanded, true},
        {"expanded, expand on the same page", [](auto& s) { s.expand(); },
         [](auto& s) { s.expand(NotchPage::player); }, NotchMode::expanded, false},
        {"expanded, expand to another page", [](auto& s) { s.expand(); },
         [](auto& s) { s.expand(NotchPage::shelf); }, NotchMode::expanded, true},
        {"expanded with width, collapse",
         [](auto& s) {
             s.expand();
             s.setActivityWidth(150);
         },
         [](auto& s) { s.collapse(); }, NotchMode::activity, true},
        {"expanded, toggle", [](auto& s) { s.expand(); }, [](auto& s) { s.toggle(); },
         NotchMode::closed, true},
        {"closed, collapse", {}, [](auto& s) { s.collapse(); }, NotchMode::closed, false},
        {"activity, collapse", [](auto& s) { s.setActivityWidth(180); },
         [](auto& s) { s.collapse(); }, NotchMode::activity, false},
        {"expanded, select another page", [](auto& s) { s.expand(); },
         [](auto& s) { s.select(NotchPage::calendar); }, NotchMode::expanded, true},
        {"expanded, select the shown page", [](auto& s) { s.expand(); },
         [](auto& s) { s.select(NotchPage::player); }, NotchMode::expanded, false},
        {"expanded, new overlay height", [](auto& s) { s.expand(); },
         [](auto& s) { s.setOverlayHeight(96); }, NotchMode::expanded, true},
        {"expanded, same overlay height",
         [](auto& s) {
             s.setOverlayHeight(96);
             s.expand();
         },
         [](auto& s) { s.setOverlayHeight(96); }, NotchMode::expanded, false},
        {"closed, select another page",
         {},
         [](auto& s) { s.select(NotchPage::calendar); },
         NotchMode::closed,
         false},
        {"activity, new overlay height", [](auto& s) { s.setActivityWidth(180); },
         [](auto& s) { s.setOverlayHeight(96); }, NotchMode::activity, false},
        {"closed, other pages",
         {},
         [](auto& s) {
             s.setPages({NotchPage::player, NotchPage::notes});
         },
         NotchMode::closed,
         true},
        {"expanded, the same pages", [](auto& s) { s.expand(); },
         [](auto& s) {
             QList<NotchPage> all(allCases<NotchPage>().begin(), allCases<NotchPage>().end());
             s.setPages(all);
         },
         NotchMode::expanded, false},
        {"activity, other metrics", [](auto& s) { s.setActivityWidth(180); },
         [&](auto& s) { s.updateMetrics(moved); }, NotchMode::activity, true},
        {"closed, same metrics",
         {},
         [](auto& s) { s.updateMetrics(screenMetrics()); },
         NotchMode::closed,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryDefaultsStore store;
        Appearance appearance(store);
        // Local objects, and not the fixture's, keep each case from seeing state left by the one
        // before it.
        NotchState s(screenMetrics(), appearance);
        if (c.before) {
            c.before(s);
        }
        std::vector<NotchMode> reported;
        s.setOnLayoutChange([&](NotchMode mode) { reported.push_back(mode); });
        c.call(s);
        EXPECT_EQ(s.mode(), c.after);
        EXPECT_EQ(reported, c.reports ? std::vector<NotchMode>{c.after} : std::vector<NotchMode>{});
    }
}

// NaN and infinity are both stored as 0. The NaN closes the notch, giving the second report after
// 180. Infinity then equals the current 0, so it adds no report.
TEST_F(NotchStateTest, WidthsThatAreNotANumberCountAsZero) {
    state.setActivityWidth(180);
    state.setActivityWidth(std::nan(""));
    EXPECT_EQ(state.activityWidth(), 0);
    EXPECT_EQ(state.mode(), NotchMode::closed);
    state.setActivityWidth(INFINITY);
    EXPECT_EQ(state.activityWidth(), 0);
    EXPECT_EQ(layouts.size(), 2u);
}

// The closed size adds the activity width to the notch width: 190 + 180 = 370. While expanded, the
// new width 150 is stored but not shown, and collapsing gives 190 + 150 = 340.
TEST_F(NotchStateTest, ActivityWidthWidensOnlyTheActivityMode) {
    state.setActivityWidth(180);
    EXPECT_EQ(state.closedSize(), QSizeF(370, 32));
    state.expand();
    state.setActivityWidth(150);
    EXPECT_EQ(state.mode(), NotchMode::expanded);
    EXPECT_EQ(state.currentSize(), state.expandedSize());
    state.collapse();
    EXPECT_EQ(state.mode(), NotchMode::activity);
    EXPECT_EQ(state.currentSize(), QSizeF(340, 32));
}

// The expanded height is the page's content height plus the 32-point notch, unless an overlay
// height is set. An overlay replaces the height on every page until it is cleared. Large (1.1) and
// tight (0.923) give 262 × 1.1 × 0.923 = 266.0 → 266 at width 540, and each appearance change
// emits sizesChanged once.
TEST_F(NotchStateTest, ExpandedSizeFollowsPageOverlayAndAppearance) {
    state.expand(NotchPage::calendar);
    EXPECT_EQ(state.expandedSize(), QSizeF(470, 142 + 32));
    state.setOverlayHeight(96);
    EXPECT_EQ(state.expandedSize(), QSizeF(470, 96 + 32));
    state.select(NotchPage::planner);
    EXPECT_EQ(state.expandedSize(), QSizeF(470, 96 + 32));
    state.setOverlayHeight(std::nullopt);
    EXPECT_EQ(state.expandedSize(), QSizeF(470, 262 + 32));

    QSignalSpy sizes(&state, &NotchState::sizesChanged);
    appearance.setScale(PanelScale::large);
    appearance.setDensity(Density::tight);
    EXPECT_EQ(sizes.count(), 2);
    // round(262 × 1.1 × 0.923)
    EXPECT_EQ(state.expandedSize(), QSizeF(540, 266 + 32));

    state.setPages({});
    // The empty panel's base height, scaled: round(120 × 1.1 × 0.923).
    EXPECT_EQ(state.expandedSize(), QSizeF(540, 122 + 32));
}

// The radius depends only on whether the notch is collapsed or expanded, so the activity mode uses
// the collapsed value. Resetting the width to 0 at the end of each pass returns the state to
// closed for the next style.
TEST_F(NotchStateTest, CornerRadiusByModeAndCornerStyle) {
    const struct {
        CornerStyle corner;
        double collapsed;
        double expanded;
    } cases[] = {
        {CornerStyle::sharp, 8, 12}, {CornerStyle::soft, 12, 22}, {CornerStyle::round, 16, 34}};
    for (const auto& c : cases) {
        appearance.setCorner(c.corner);
        state.collapse();
        EXPECT_EQ(state.cornerRadius(), c.collapsed) << rawValue(c.corner).toStdString();
        state.setActivityWidth(100);
        EXPECT_EQ(state.cornerRadius(), c.collapsed) << rawValue(c.corner).toStdString();
        state.expand();
        EXPECT_EQ(state.cornerRadius(), c.expanded) << rawValue(c.corner).toStdString();
        state.setActivityWidth(0);
    }
}

// A page that is not enabled, passed to expand or set as the start page, leaves the current page
// as it is: player first, then control. StartPage::last opens on the page selected while closed.
TEST_F(NotchStateTest, ExpandOpensOnAnEnabledPageOrTheStartPage) {
    state.setPages({NotchPage::player, NotchPage::calendar, NotchPage::control});
    state.expand(NotchPage::notes); // not enabled
    EXPECT_EQ(state.page(), NotchPage::player);
    state.collapse();

    appearance.setStartPage(StartPage::control);
    state.expand();
    EXPECT_EQ(state.page(), NotchPage::control);
    state.collapse();

    appearance.setStartPage(StartPage::shelf); // not enabled
    state.expand();
    EXPECT_EQ(state.page(), NotchPage::control);
    state.collapse();

    state.select(NotchPage::calendar);
    appearance.setStartPage(StartPage::last);
    state.expand();
    EXPECT_EQ(state.page(), NotchPage::calendar);
}

// The report comes after the page change, so the callback already sees the planner's height, 262 +
// 32.
TEST_F(NotchStateTest, ExpandingAnOpenPanelToAnotherPageReportsTheNewHeight) {
    state.expand();
    layouts.clear();
    QSizeF reportedSize;
    state.setOnLayoutChange([&](NotchMode) { reportedSize = state.currentSize(); });
    state.expand(NotchPage::planner);
    EXPECT_EQ(state.page(), NotchPage::planner);
    EXPECT_EQ(reportedSize, QSizeF(470, 262 + 32));
}

// Wrapping reduces the index modulo the count into 0..count − 1, for example 0 − 5 → 3 over 4.
// Clamping pins it to the ends instead, for example 2 + 7 → 3. INT_MAX + 1 over 3 must give 2 and
// INT_MIN − 1 must give 0 with no overflow. A count of 0 or less returns the index unchanged.
TEST(NotchStateStep, WrapsOrClamps) {
    const struct {
        int from, by, count;
        bool wraps;
        int expected;
    } cases[] = {
        {0, -1, 4, true, 3},
        {3, 1, 4, true, 0},
        {0, -5, 4, true, 3},
        {2, 7, 4, false, 3},
        {2, -7, 4, false, 0},
        {1, 1, 4, false, 2},
        {0, 0, 1, true, 0},
        {INT_MAX, 1, 3, true, 2},
        {INT_MIN, -1, 3, false, 0},
        // Nothing to step through: the index stays.
        {1, 1, 0, true, 1},
        {1, -1, 0, false, 1},
        {2, 3, -4, true, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NotchState::step(c.from, c.by, c.count, c.wraps), c.expected)
            << c.from << " by " << c.by << " over " << c.count << (c.wraps ? " wrapping" : "");
    }
}

// Seven layout reports: select calendar, −5 clamped to player, select control, −1 to calendar,
// select player, −1 wrapped to control, and +1 wrapped to player. Refused steps, at an end or by
// 0, return false and report nothing.
TEST_F(NotchStateTest, AdvancePageStopsAtTheEndsOrWraps) {
    state.setPages({NotchPage::player, NotchPage::calendar, NotchPage::control});
    state.expand();
    layouts.clear();

    EXPECT_FALSE(state.advancePage(-1));
    EXPECT_FALSE(state.advancePage(0));
    state.select(NotchPage::calendar);
    EXPECT_TRUE(state.advancePage(-5));
    EXPECT_EQ(state.page(), NotchPage::player);
    state.select(NotchPage::control);
    EXPECT_FALSE(state.advancePage(1));
    EXPECT_EQ(state.page(), NotchPage::control);
    EXPECT_TRUE(state.advancePage(-1));
    EXPECT_EQ(state.pageIndex(), 1);

    appearance.setWrapsPages(true);
    state.select(NotchPage::player);
    EXPECT_TRUE(state.advancePage(-1));
    EXPECT_EQ(state.page(), NotchPage::control);
    EXPECT_TRUE(state.advancePage(1));
    EXPECT_EQ(state.page(), NotchPage::player);
    // Every real page change reported, nothing for the refusals.
    EXPECT_EQ(layouts.size(), 7u);
}

// With one page or none, even wrapping steps return false, and so does selecting index 0.
TEST_F(NotchStateTest, PageSteppingWithTooFewPagesDoesNothing) {
    appearance.setWrapsPages(true);
    for (const QList<NotchPage>& pages : {QList<NotchPage>{NotchPage::notes}, QList<NotchPage>{}}) {
        state.setPages(pages);
        EXPECT_FALSE(state.advancePage(1));
        EXPECT_FALSE(state.advancePage(-3));
        EXPECT_FALSE(state.selectPage(0));
    }
}

// Selecting the page already shown or an index outside 0..count − 1 returns false.
TEST_F(NotchStateTest, SelectPageByIndex) {
    state.setPages({NotchPage::player, NotchPage::shelf});
    EXPECT_FALSE(state.selectPage(0)); // already shown
    EXPECT_FALSE(state.selectPage(2));
    EXPECT_FALSE(state.selectPage(-1));
    EXPECT_TRUE(state.selectPage(1));
    EXPECT_EQ(state.page(), NotchPage::shelf);
}

// The list is put in the canonical order with duplicates dropped. Calendar, no longer enabled,
// gives way to the first enabled page before pagesChanged fires. The second call lists the same
// set in another order with a duplicate, so it adds no report beyond the first call's one.
TEST_F(NotchStateTest, SetPagesKeepsCanonicalOrderAndMovesOffADisabledPage) {
    state.select(NotchPage::calendar);
    QSignalSpy pageChanges(&state, &NotchState::pageChanged);
    NotchPage pageWhenPagesChanged = NotchPage::calendar;
    QObject::connect(&state, &NotchState::pagesChanged,
                     [&] { pageWhenPagesChanged = state.page(); });

    state.setPages({NotchPage::notes, NotchPage::player, NotchPage::notes});
    EXPECT_EQ(state.pages(), (QList<NotchPage>{NotchPage::player, NotchPage::notes}));
    EXPECT_EQ(state.page(), NotchPage::player);
    // Observers see the operation's whole result.
    EXPECT_EQ(pageWhenPagesChanged, NotchPage::player);
    EXPECT_EQ(pageChanges.count(), 1);

    state.setPages({NotchPage::player, NotchPage::notes, NotchPage::player});
    EXPECT_EQ(layouts.size(), 1u);
}

// An empty list keeps the current page and the mode, gives pageIndex 0, and sizes the panel by the
// empty height 120.
TEST_F(NotchStateTest, AnEmptyPageListKeepsPageAndMode) {
    state.select(NotchPage::tools);
    state.expand();
    layouts.clear();
    state.setPages({});
    EXPECT_TRUE(state.pages().isEmpty());
    EXPECT_EQ(state.page(), NotchPage::tools);
    EXPECT_EQ(state.mode(), NotchMode::expanded);
    EXPECT_EQ(state.pageIndex(), 0);
    EXPECT_EQ(layouts, std::vector<NotchMode>{NotchMode::expanded});
    EXPECT_EQ(state.expandedSize(), QSizeF(470, 120 + 32));
}

// Repeated values emit nothing. Widths 180 and 120 give 2 width signals but only 1 mode change,
// from closed to activity. Equal metrics are skipped, and only the flip of hasPhysicalNotch emits
// metricsChanged.
TEST_F(NotchStateTest, SignalsOnlyOnRealChanges) {
    QSignalSpy modes(&state, &NotchState::modeChanged);
    QSignalSpy widths(&state, &NotchState::activityWidthChanged);
    QSignalSpy warming(&state, &NotchState::isWarmingUpChanged);
    QSignalSpy metrics(&state, &NotchState::metricsChanged);
    state.setActivityWidth(180);
    state.setActivityWidth(180);
    state.setActivityWidth(120);
    state.setIsWarmingUp(true);
    state.setIsWarmingUp(true);
    state.updateMetrics(screenMetrics());
    state.updateMetrics({QRectF(0, 0, 1512, 982), QRectF(661, 0, 190, 32), true});
    EXPECT_EQ(modes.count(), 1);
    EXPECT_EQ(widths.count(), 2);
    EXPECT_EQ(warming.count(), 1);
    EXPECT_EQ(metrics.count(), 1);
    EXPECT_TRUE(state.metrics().hasPhysicalNotch);
}
