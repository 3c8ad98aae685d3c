/*
 * Exercises NotchNavigator against fakes: a real NotchState and Appearance over an in-memory
 * store, a HotKeyCenter over a fake grabber, a fake scheduler on a manual clock, and counting
 * haptics. Each test opens the panel through the state and arms hover keys with enableHoverKeys or
 * holdHoverKeys. It then presses keys through the grabber or handleKey and checks the page, the
 * mode, the grabbed keys and the timed hold. The navigator's callbacks are set in the fixture
 * constructor, and single tests replace them. A Qt message handler captures the navigator's log
 * lines.
 */
#include "NotchCore/Input/HapticFeedback.h"
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/State/NotchState.h"
#include "NotchCore/Support/MemoryDefaultsStore.h"
#include "NotchCore/System/HotKeyCenter.h"
#include "NotchCore/System/HotKeyCombo.h"
#include "NotchCore/System/KeyCode.h"
#include "NotchUI/Input/NotchNavigator.h"

#include "../../NotchCore/Input/FakeHotKeyGrabber.h"
#include "FakeScheduler.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace quillmere;

namespace {

// Counts each alignment tick, so a test can tell a page change that ticked from one that did not.
class CountingHaptics final : public HapticFeedback {
public:
    void alignment() override { ++ticks; }
    int ticks = 0;
};

// Log lines of one category while the object lives.
class LogCapture {
public:
    // The list is static and shared by every capture, so lines left by an earlier capture are
    // cleared first.
    LogCapture() {
        lines().clear();
        // A captureless lambda converts to the plain function pointer Qt expects. The previous
        // handler is only kept to be restored; messages of other categories are not passed to it
        // while the capture lives.
        previous_ = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
                // Wrapping the category's C string in QByteArray compares its content rather than
                // its pointer.
                if (QByteArray(context.category) == "com.orvak.notch.window") {
                    lines().append({type, message});
                }
            });
    }
    // Puts back whatever handler was installed when this capture began.
    ~LogCapture() { qInstallMessageHandler(previous_); }

    // A function-local static lets the captureless handler reach the list without any object.
    static QList<std::pair<QtMsgType, QString>>& lines() {
        static QList<std::pair<QtMsgType, QString>> all;
        return all;
    }

private:
    QtMessageHandler previous_;
};

// Raw key codes handed to the grabber and to handleKey; key5 and key9 lie beyond the four digits
// some tests enable.
constexpr quint16 key1 = 18, key2 = 19, key3 = 20, key4 = 21, key5 = 23, key9 = 25;

class NotchNavigatorTest : public ::testing::Test {
protected:
    // Collapse both counts the call and collapses the state, so tests see the call and its effect.
    // The tools page counts as calculating, and every forwarded character is accepted and appended
    // to typed.
    NotchNavigatorTest() {
        navigator->onCollapse = [this] {
            ++collapses;
            state.collapse();
        };
        navigator->isCalculating = [this] { return state.page() == NotchPage::tools; };
        navigator->calculatorInput = [this](QChar c) {
            typed += c;
            return true;
        };
    }

    // Player is the default page; the tests that step once from it land on calendar.
    void open(NotchPage page = NotchPage::player) { state.expand(page); }
    bool pressHover(quint32 code, quint32 modifiers = 0) { return grabber.press(code, modifiers); }

    MemoryDefaultsStore store;
    Appearance appearance{store};
    // The notch rectangle is 190 wide at x 661, so its centre is 756, half of the 1512-wide
    // screen.
    NotchState state{{QRectF(0, 0, 1512, 982), QRectF(661, 0, 190, 32), false}, appearance};
    test::FakeHotKeyGrabber grabber;
    HotKeyCenter center{grabber};
    test::ManualClock clock;
    test::FakeScheduler scheduler{clock};
    CountingHaptics haptics;
    // Declared last, so every member it refers to is built first; the unique_ptr lets one test
    // destroy it midway.
    std::unique_ptr<NotchNavigator> navigator =
        std::make_unique<NotchNavigator>(state, appearance, center, scheduler, haptics);
    int collapses = 0;
    QString typed;
};

TEST_F(NotchNavigatorTest, HoverKeysCoverTheEnabledPagesOnly) {
    // With four pages only digits 1 to 4 are grabbed, and 5 and 9 are left to the system.
    state.setPages({NotchPage::player, NotchPage::calendar, NotchPage::shelf, NotchPage::tools});
    open();
    navigator->enableHoverKeys();
    EXPECT_TRUE(navigator->hoverKeysArmed());
    EXPECT_EQ(navigator->hoverKeys().size(), 8); // Left, Right, Up, 1-4, Escape
    for (quint32 code : {key1, key2, key3, key4}) {
        EXPECT_TRUE(grabber.holds(code)) << code;
    }
    for (quint32 code : {key5, key9}) {
        EXPECT_FALSE(grabber.holds(code)) << code;
    }
    // key3 picks the third enabled page, shelf.
    EXPECT_TRUE(pressHover(key3));
    EXPECT_EQ(state.page(), NotchPage::shelf);

    // With focus, the key of 9 is swallowed although there is no ninth page.
    EXPECT_TRUE(navigator->handleKey(key9, 0));
    EXPECT_EQ(state.page(), NotchPage::shelf);
}

TEST_F(NotchNavigatorTest, HoverKeySetsFollowTheSettings) {
    open();
    // All three settings on give 13 keys. Arrows off drops 2 (11), vertical off drops the up arrow
    // (12), numbers off drops 9 (4), and all off leaves only Escape (1).
    const struct {
        bool arrows, vertical, numbers;
        int count;
    } cases[] = {
        {true, true, true, 13}, {false, true, true, 11},  {true, false, true, 12},
        {true, true, false, 4}, {false, false, false, 1},
    };
    for (const auto& c : cases) {
        appearance.setArrowKeys(c.arrows);
        appearance.setVerticalGesture(c.vertical);
        appearance.setNumberKeys(c.numbers);
        navigator->enableHoverKeys();
        EXPECT_EQ(navigator->hoverKeys().size(), c.count);
        EXPECT_TRUE(grabber.holds(KeyCode::escape));
        EXPECT_EQ(grabber.holds(KeyCode::upArrow), c.vertical);
        navigator->disableHoverKeys();
        // Each round releases every grab, so the next enable builds a fresh set from the changed
        // settings.
        EXPECT_TRUE(grabber.grabbed.isEmpty());
    }
}

TEST_F(NotchNavigatorTest, CalculatorKeysReplaceTheDigits) {
    open(NotchPage::tools);
    // On the tools page the held set is the calculator set, whose size the test writes as 42 plus
    // 4.
    navigator->holdHoverKeys();
    EXPECT_TRUE(navigator->hoverKeysForCalculator());
    EXPECT_EQ(navigator->hoverKeys().size(), 42 + 4);
    scheduler.advance(10);
    EXPECT_TRUE(pressHover(key1));
    EXPECT_TRUE(pressHover(key2));
    // The shifted code 24 is expected to reach the calculator as the plus sign in typed.
    EXPECT_TRUE(pressHover(24, HotKeyCombo::shift));
    EXPECT_EQ(typed, QStringLiteral("12+"));
    EXPECT_EQ(state.page(), NotchPage::tools);
    // Each calculator key restarted the 12 s hold.
    scheduler.advance(11);
    EXPECT_TRUE(navigator->hoverKeysArmed());
    // The last key came at 10 s; the hold lasts 12 s from it, so it ends here while the panel
    // stays expanded.
    scheduler.advance(1);
    EXPECT_FALSE(navigator->hoverKeysArmed());
    EXPECT_EQ(state.mode(), NotchMode::expanded);
}

TEST_F(NotchNavigatorTest, TurningOntoTheCalculatorSwapsTheSetAtOnce) {
    open(NotchPage::shelf);
    navigator->holdHoverKeys();
    scheduler.advance(5);
    EXPECT_FALSE(navigator->hoverKeysForCalculator());
    // Right from shelf lands on tools, which swaps in the calculator set at once without ending
    // the hold.
    EXPECT_TRUE(pressHover(KeyCode::rightArrow));
    EXPECT_EQ(state.page(), NotchPage::tools);
    EXPECT_TRUE(navigator->hoverKeysForCalculator());
    EXPECT_TRUE(grabber.holds(82)); // keypad 0
    EXPECT_TRUE(navigator->isHolding());
    // Leaving tools swaps back: the keypad key is let go and the digit keys are grabbed again.
    EXPECT_TRUE(pressHover(KeyCode::rightArrow));
    EXPECT_FALSE(navigator->hoverKeysForCalculator());
    EXPECT_FALSE(grabber.holds(82));
    EXPECT_TRUE(grabber.holds(key9));
    // The swaps kept the hold, restarted at the full 12 s.
    scheduler.advance(11.9);
    EXPECT_TRUE(navigator->hoverKeysArmed());
}

TEST_F(NotchNavigatorTest, HeldKeysRunOutAfterTwelveSecondsWithoutKeys) {
    LogCapture log;
    open();
    navigator->holdHoverKeys();
    // The key at 8 s restarts the 12 s hold, so it is still armed 11.9 s later and ends 0.1 s
    // after that.
    scheduler.advance(8);
    EXPECT_TRUE(pressHover(KeyCode::rightArrow));
    EXPECT_EQ(state.page(), NotchPage::calendar);
    EXPECT_EQ(haptics.ticks, 1);
    scheduler.advance(11.9);
    EXPECT_TRUE(navigator->hoverKeysArmed());
    scheduler.advance(0.1);
    EXPECT_FALSE(navigator->hoverKeysArmed());
    // Running out releases every grab in the center but leaves the panel expanded.
    EXPECT_TRUE(center.isEmpty());
    EXPECT_EQ(state.mode(), NotchMode::expanded);
    // Exactly these three messages are expected, in this order; both counts match the full set of
    // 13 keys.
    const QStringList expected{
        QStringLiteral("Клавиши панели: занято 13"),
        QStringLiteral("Срок перехвата вышел — клавиши возвращаются системе"),
        QStringLiteral("Клавиши панели отпущены: 13")};
    QStringList messages;
    for (const auto& [type, message] : LogCapture::lines()) {
        messages << message;
    }
    EXPECT_EQ(messages, expected);
}

TEST_F(NotchNavigatorTest, PointerOnThePanelStopsTheHold) {
    open();
    // Enabling after holding ends the timed hold, so the keys are still armed 60 s later.
    navigator->holdHoverKeys();
    navigator->enableHoverKeys();
    EXPECT_FALSE(navigator->isHolding());
    scheduler.advance(60);
    EXPECT_TRUE(navigator->hoverKeysArmed());
}

TEST_F(NotchNavigatorTest, RefusedKeyIsCountedAndLoggedAsAnError) {
    LogCapture log;
    // The fake grabber refuses Escape, so 12 of the 13 keys are grabbed. The refusal is counted
    // and one critical message is logged, and the remaining keys still work.
    grabber.heldElsewhere = {HotKeyCombo{KeyCode::escape, 0}};
    open();
    navigator->enableHoverKeys();
    EXPECT_EQ(navigator->hoverKeysRejected(), 1);
    EXPECT_EQ(navigator->hoverKeys().size(), 12);
    ASSERT_EQ(LogCapture::lines().size(), 1);
    EXPECT_EQ(LogCapture::lines().first().first, QtCriticalMsg);
    EXPECT_EQ(LogCapture::lines().first().second,
              QStringLiteral("Клавиши панели: занято 12, отказано 1 — сочетание держит другое "
                             "приложение"));
    EXPECT_TRUE(pressHover(KeyCode::leftArrow)); // the others work
}

TEST_F(NotchNavigatorTest, StuckAtTheLastPageNoTickButTheHoldRestarts) {
    // Notes is the last page, so Right does not move and no tick comes, but the key still restarts
    // the hold: it is armed at 21 s.
    open(NotchPage::notes);
    navigator->holdHoverKeys();
    scheduler.advance(10);
    EXPECT_TRUE(pressHover(KeyCode::rightArrow));
    EXPECT_EQ(state.page(), NotchPage::notes);
    EXPECT_EQ(haptics.ticks, 0);
    scheduler.advance(11);
    EXPECT_TRUE(navigator->hoverKeysArmed());
}

TEST_F(NotchNavigatorTest, TicksOnlyWithHapticsOn) {
    // With haptics off, a page change that succeeds gives no tick.
    appearance.setHaptics(false);
    open();
    navigator->pageBy(1);
    EXPECT_EQ(state.page(), NotchPage::calendar);
    EXPECT_EQ(haptics.ticks, 0);
}

TEST_F(NotchNavigatorTest, AdvanceCallbackTakesPageSteps) {
    QList<int> steps;
    // Each page step goes to advance, backwards from pageBy(-1) and forwards from the arrow key.
    // With this callback returning false the page stays on player and no tick comes, yet handleKey
    // still reports the key as handled.
    navigator->advance = [&](int step) {
        steps << step;
        return false;
    };
    open();
    navigator->pageBy(-1);
    EXPECT_TRUE(navigator->handleKey(KeyCode::rightArrow, 0));
    EXPECT_EQ(steps, (QList<int>{-1, 1}));
    EXPECT_EQ(state.page(), NotchPage::player);
    EXPECT_EQ(haptics.ticks, 0);
}

TEST_F(NotchNavigatorTest, WheelAndKeysOutsideThePages) {
    bool pages = true;
    navigator->showsPages = [&] { return pages; };
    open();
    // A wheel step of -1 at time 10 turns one page forward; the step 0.1 s later falls inside the
    // wheel interval.
    EXPECT_TRUE(navigator->handleWheel(0, -1, 10));
    EXPECT_EQ(state.page(), NotchPage::calendar);
    // Swallowed by the wheel interval: used while the pages show...
    EXPECT_TRUE(navigator->handleWheel(0, -1, 10.1));
    // ...but handed on while the device panel shows.
    pages = false;
    // Once showsPages returns false, wheel steps and arrow keys are not consumed, pageBy does
    // nothing and swipes are refused.
    EXPECT_FALSE(navigator->handleWheel(0, -1, 10.2));
    EXPECT_FALSE(navigator->handleKey(KeyCode::rightArrow, 0));
    navigator->pageBy(1);
    EXPECT_EQ(state.page(), NotchPage::calendar);
    EXPECT_FALSE(navigator->acceptsSwipe());
    // Escape still closes.
    EXPECT_TRUE(navigator->handleKey(KeyCode::escape, 0));
    EXPECT_EQ(collapses, 1);
}

TEST_F(NotchNavigatorTest, SwipesNeedTheOpenPagesAndTheSetting) {
    // Collapsed, no swipe is accepted; expanded with the default setting, swipes are accepted
    // until the finger setting is off.
    EXPECT_FALSE(navigator->acceptsSwipe());
    open();
    EXPECT_TRUE(navigator->acceptsSwipe());
    appearance.setSwipe(SwipeFingers::off);
    EXPECT_FALSE(navigator->acceptsSwipe());
}

TEST_F(NotchNavigatorTest, EscapeWhileCalculatingClosesAndGivesTheKeysBack) {
    open(NotchPage::tools);
    // A focused Escape on the calculator page collapses rather than reaching the calculator.
    EXPECT_TRUE(navigator->handleKey(KeyCode::escape, 0));
    EXPECT_EQ(state.mode(), NotchMode::closed);

    open(NotchPage::tools);
    navigator->enableHoverKeys();
    // A hovered Escape calls onCollapse and releases every grab; the count is 2 with the focused
    // Escape before.
    EXPECT_TRUE(pressHover(KeyCode::escape));
    EXPECT_EQ(collapses, 2);
    EXPECT_EQ(state.mode(), NotchMode::closed);
    EXPECT_FALSE(navigator->hoverKeysArmed());
    EXPECT_TRUE(center.isEmpty());
}

TEST_F(NotchNavigatorTest, FocusedKeysWhileCalculating) {
    open(NotchPage::tools);
    // With focus on the calculator page a digit key goes to calculatorInput as its character, not
    // to page selection.
    EXPECT_TRUE(navigator->handleKey(key5, 0));
    EXPECT_EQ(typed, QStringLiteral("5"));
    EXPECT_EQ(state.page(), NotchPage::tools);
    // A calculator that refuses the character leaves the key to its navigation meaning.
    navigator->calculatorInput = [](QChar) { return false; };
    EXPECT_FALSE(navigator->handleKey(key5, 0));
    // With no calculatorInput callback at all, the key is not consumed either.
    navigator->calculatorInput = nullptr;
    EXPECT_FALSE(navigator->handleKey(key5, 0));
}

TEST_F(NotchNavigatorTest, ArmingOnlyWhileExpanded) {
    // Both ways of arming do nothing while the panel is closed.
    navigator->enableHoverKeys();
    navigator->holdHoverKeys();
    EXPECT_FALSE(navigator->hoverKeysArmed());
    EXPECT_TRUE(grabber.grabbed.isEmpty());
    open();
    navigator->enableHoverKeys();
    const auto first = navigator->hoverKeys();
    navigator->enableHoverKeys(); // already armed: nothing new
    EXPECT_EQ(navigator->hoverKeys(), first);
}

TEST_F(NotchNavigatorTest, RebuildFollowsChangedSettingsAndKeepsTheHold) {
    open();
    navigator->holdHoverKeys();
    // The rebuild at 6 s drops the arrow keys but keeps the hold, which is still armed 17.9 s
    // after it began.
    scheduler.advance(6);
    appearance.setArrowKeys(false);
    navigator->rebuildHoverKeys();
    EXPECT_FALSE(grabber.holds(KeyCode::leftArrow));
    EXPECT_TRUE(navigator->isHolding());
    scheduler.advance(11.9);
    EXPECT_TRUE(navigator->hoverKeysArmed());
    // Nothing to rebuild while disarmed.
    navigator->disableHoverKeys();
    navigator->rebuildHoverKeys();
    EXPECT_FALSE(navigator->hoverKeysArmed());
}

TEST_F(NotchNavigatorTest, WithoutCollapseHandlerEscapeOnlyGivesTheKeysBack) {
    // The hovered Up arrow takes the closing path; with no handler the panel stays expanded and
    // only the keys are released.
    navigator->onCollapse = nullptr;
    open();
    navigator->enableHoverKeys();
    EXPECT_TRUE(pressHover(KeyCode::upArrow));
    EXPECT_EQ(state.mode(), NotchMode::expanded);
    EXPECT_FALSE(navigator->hoverKeysArmed());
}

TEST_F(NotchNavigatorTest, GoneNavigatorLeavesNoKeysAndNoWork) {
    open();
    navigator->holdHoverKeys();
    // Destroying the navigator mid-hold releases its grabs and leaves no run-out behind, so
    // nothing handles a key 20 s later.
    navigator.reset();
    EXPECT_TRUE(center.isEmpty());
    scheduler.advance(20);
    EXPECT_FALSE(pressHover(KeyCode::escape));
}

// While the standby screen shows, the panel it hides takes no key: its keys are let go, so that
// the screen's own get them, and come back as it ends only where they are still wanted.
TEST_F(NotchNavigatorTest, TheStandbyScreenTakesTheKeysFromThePanelItHides) {
    open(NotchPage::calendar);
    navigator->enableHoverKeys();
    navigator->setSuspended(true);
    EXPECT_TRUE(center.isEmpty());
    EXPECT_FALSE(navigator->hoverKeysArmed());
    EXPECT_FALSE(pressHover(KeyCode::escape));
    EXPECT_FALSE(pressHover(KeyCode::leftArrow));
    EXPECT_FALSE(navigator->handleKey(KeyCode::escape, 0));
    EXPECT_FALSE(navigator->handleKey(KeyCode::leftArrow, 0));
    // The pointer moving on the panel under the screen takes none either.
    navigator->enableHoverKeys();
    EXPECT_TRUE(center.isEmpty());
    EXPECT_EQ(state.mode(), NotchMode::expanded);
    EXPECT_EQ(state.page(), NotchPage::calendar);
    EXPECT_EQ(collapses, 0);

    // Resuming rearms the keys that were armed when suspension began, with the panel still
    // expanded.
    navigator->setSuspended(false);
    EXPECT_TRUE(navigator->hoverKeysArmed());
    EXPECT_TRUE(pressHover(KeyCode::leftArrow));
    EXPECT_EQ(state.page(), NotchPage::player);
}

TEST_F(NotchNavigatorTest, KeysNoLongerWantedStayGoneWhenTheStandbyScreenEnds) {
    // Each case arms or not, suspends, does something meanwhile, then resumes; back says whether
    // keys are armed and grabbed after that.
    const struct {
        const char* name;
        // Whether the keys were armed as the screen came.
        bool armed;
        std::function<void()> meanwhile;
        bool back;
    } cases[] = {
        {"nothing happened", true, [] {}, true},
        {"the pointer left", true, [this] { navigator->disableHoverKeys(); }, false},
        {"the panel closed", true,
         [this] {
             state.collapse();
             navigator->disableHoverKeys();
         },
         false},
        {"the pointer came onto the panel", false, [this] { navigator->enableHoverKeys(); }, true},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.name);
        open();
        if (one.armed) {
            navigator->enableHoverKeys();
        }
        navigator->setSuspended(true);
        one.meanwhile();
        navigator->setSuspended(false);
        EXPECT_EQ(navigator->hoverKeysArmed(), one.back);
        EXPECT_EQ(center.isEmpty(), !one.back);
        // Disarming at the end lets the next case start with no grabs.
        navigator->disableHoverKeys();
    }
}

TEST_F(NotchNavigatorTest, AHoldRunsOnUnderTheStandbyScreen) {
    open();
    navigator->holdHoverKeys();
    // The 4 s before and the 4 s during suspension both count toward the 12 s hold, so 4.1 s after
    // resuming, 12.1 s in, it has run out.
    scheduler.advance(4);
    navigator->setSuspended(true);
    scheduler.advance(4);
    navigator->setSuspended(false);
    EXPECT_TRUE(navigator->hoverKeysArmed());
    EXPECT_TRUE(navigator->isHolding());
    scheduler.advance(4.1);
    EXPECT_FALSE(navigator->hoverKeysArmed());

    // Run out while the screen showed: nothing comes back.
    navigator->holdHoverKeys();
    navigator->setSuspended(true);
    // A hold that runs out while suspended leaves nothing to bring back.
    scheduler.advance(12.1);
    navigator->setSuspended(false);
    EXPECT_FALSE(navigator->hoverKeysArmed());
    EXPECT_TRUE(center.isEmpty());
}

} // namespace
