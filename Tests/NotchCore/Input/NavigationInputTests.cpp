/*
 * Tests NavigationInput, which turns drags, wheel steps and key presses into a NavigationAction:
 * page, select, ignore, consume or collapse. The Appearance settings switch vertical gestures,
 * arrow keys, number keys and scroll paging on or off. gtest builds a new fixture for each test,
 * backed by an in-memory defaults store, so settings changed in one test do not carry into the
 * next. Within one table test, the same Appearance keeps whatever the previous case set. Wheel
 * calls take an explicit time, and NavigationInput keeps the time of the last page in lastWheel to
 * limit how often the wheel pages.
 */
#include "NotchCore/Input/NavigationInput.h"
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/Support/MemoryDefaultsStore.h"
#include "NotchCore/System/HotKeyCombo.h"
#include "NotchCore/System/KeyCode.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace quillmere;

namespace quillmere {
// gtest finds this printer by argument-dependent lookup, which is why it sits in namespace
// quillmere. It lets a failed EXPECT_EQ show an action as kind(value).
void PrintTo(const NavigationAction& action, std::ostream* out) {
    // The array is indexed by the kind's integer value, so this order has to follow the order of
    // NavigationAction's kinds.
    static const char* names[] = {"page", "select", "ignore", "consume", "collapse"};
    *out << names[int(action.kind)] << '(' << action.value << ')';
}
} // namespace quillmere

namespace {

using A = NavigationAction;

class NavigationInputTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so the store exists before Appearance reads it, and
    // Appearance exists before NavigationInput binds to it. Reordering these three would hand a
    // constructor an unbuilt object.
    MemoryDefaultsStore store;
    Appearance appearance{store};
    NavigationInput input{appearance};
};

TEST_F(NavigationInputTest, Drags) {
    // The cases show the rules. A drag needs 25 points. It counts as horizontal only when |dx| is
    // more than |dy| × 1.4. An upward drag collapses only when |dx| × 1.4 stays below |dy|.
    const struct {
        double dx, dy;
        bool expanded, vertical;
        A expected;
    } cases[] = {
        {-24, 0, true, true, A::ignore()},    // the threshold itself is not enough
        {-25, 0, true, true, A::page(1)},     // to the left: next page
        {25, 0, true, true, A::page(-1)},     // to the right: previous page
        {30, 25, true, true, A::ignore()},    // 25 × 1.4 = 35 ≥ 30: not mainly horizontal
        {0, -25, true, true, A::collapse()},  // upwards collapses
        {0, -25, true, false, A::ignore()},   // unless vertical gestures are off
        {0, 25, true, true, A::ignore()},     // downwards means nothing
        {10, -25, true, true, A::collapse()}, // 10 × 1.4 = 14 < 25 collapses...
        {18, -25, true, true, A::ignore()},   // ...18 × 1.4 = 25.2 does not
        {-100, 0, false, true, A::ignore()},  // collapsed: nothing
        {0, -100, false, true, A::ignore()},
    };
    for (const auto& c : cases) {
        // This is set on every case because the fixture's Appearance keeps whatever the previous
        // case set.
        appearance.setVerticalGesture(c.vertical);
        EXPECT_EQ(input.drag(c.dx, c.dy, c.expanded), c.expected) << c.dx << ", " << c.dy;
    }
}

TEST_F(NavigationInputTest, WheelSteps) {
    const struct {
        double dx, dy;
        A expected;
    } cases[] = {
        {0, 0.5, A::ignore()},    {0, 0.51, A::page(-1)}, {0, -3, A::page(1)},
        {0, 3, A::page(-1)},      {-2, 1, A::page(1)},    {2, -1, A::page(-1)},
        {2, 2, A::page(-1)},      {-2, 2, A::page(-1)}, // a tie takes the vertical delta
        {-0.4, 0.3, A::ignore()},
    };
    // Each case comes one second after the last, far past the interval shown in the next test, so
    // the rate limit consumes none of them.
    double time = 100;
    for (const auto& c : cases) {
        time += 1;
        EXPECT_EQ(input.wheel(c.dx, c.dy, time, true), c.expected) << c.dx << ", " << c.dy;
    }
}

TEST_F(NavigationInputTest, WheelTurnsAtMostOnePagePerInterval) {
    EXPECT_EQ(input.wheel(0, -1, 10, true), A::page(1));
    EXPECT_EQ(input.lastWheel, 10);
    // At 0.28 s after the page at time 10, the step is still inside the interval; the next step,
    // 0.29 s after, is not.
    EXPECT_EQ(input.wheel(0, -1, 10.28, true), A::consume());
    // A swallowed step does not move the interval.
    EXPECT_EQ(input.lastWheel, 10);
    EXPECT_EQ(input.wheel(0, -1, 10.29, true), A::page(1));
    // The interval restarts from the step that actually paged.
    EXPECT_EQ(input.lastWheel, 10.29);
    // A step too small to count never consumes.
    EXPECT_EQ(input.wheel(0, -0.2, 10.3, true), A::ignore());
}

TEST_F(NavigationInputTest, WheelIgnoredWhileCollapsedOrWithPagingOff) {
    EXPECT_EQ(input.wheel(0, -3, 10, false), A::ignore());
    appearance.setScrollPaging(false);
    EXPECT_EQ(input.wheel(0, -3, 20, true), A::ignore());
    // lastWheel starts at 0, and neither refused call recorded its time.
    EXPECT_EQ(input.lastWheel, 0);
}

TEST_F(NavigationInputTest, KeysWithoutCalculator) {
    const quint32 shift = HotKeyCombo::shift;
    const quint32 command = HotKeyCombo::command;
    // Escape collapses even with arrows, number keys and vertical gestures all off. A shift or
    // command modifier turns both arrows and escape into ignore.
    const struct {
        quint16 key;
        quint32 modifiers;
        bool arrows, numbers, vertical;
        A expected;
    } cases[] = {
        {KeyCode::escape, 0, false, false, false, A::collapse()},
        {KeyCode::rightArrow, 0, true, true, true, A::page(1)},
        {KeyCode::leftArrow, 0, true, true, true, A::page(-1)},
        {KeyCode::rightArrow, 0, false, true, true, A::ignore()},
        {KeyCode::upArrow, 0, true, true, true, A::collapse()},
        {KeyCode::upArrow, 0, true, true, false, A::ignore()},
        {KeyCode::downArrow, 0, true, true, true, A::ignore()},
        {25, 0, true, true, true, A::select(8)}, // the key of 9
        {18, 0, true, true, true, A::select(0)}, // the key of 1
        {23, 0, true, true, true, A::select(4)}, // the key of 5 (code 23, not 22)
        {25, 0, true, false, true, A::ignore()},
        {29, 0, true, true, true, A::ignore()}, // 0 selects nothing
        {KeyCode::rightArrow, shift, true, true, true, A::ignore()},
        {KeyCode::rightArrow, command, true, true, true, A::ignore()},
        {KeyCode::escape, shift, true, true, true, A::ignore()},
    };
    for (const auto& c : cases) {
        appearance.setArrowKeys(c.arrows);
        appearance.setNumberKeys(c.numbers);
        appearance.setVerticalGesture(c.vertical);
        // The third argument is true and the fourth false, the reverse of the collapsed test, so
        // calculator mode is off and only the fallback can carry an action.
        const KeyOutcome outcome = input.key(c.key, c.modifiers, true, false);
        EXPECT_EQ(outcome.calculator, std::nullopt) << c.key;
        EXPECT_EQ(outcome.fallback, c.expected) << c.key << " mod " << c.modifiers;
    }
}

TEST_F(NavigationInputTest, KeysWhileCalculating) {
    const quint32 shift = HotKeyCombo::shift;
    const struct {
        quint16 key;
        quint32 modifiers;
        std::optional<QChar> character;
        A fallback;
    } cases[] = {
        {23, 0, QChar('5'), A::ignore()}, // digits stop selecting pages
        {23, shift, QChar('%'), A::ignore()},
        {87, 0, QChar('5'), A::ignore()}, // keypad 5
        {24, shift, QChar('+'), A::ignore()},
        {51, 0, QChar(0x08), A::ignore()},
        {KeyCode::escape, 0, std::nullopt, A::collapse()},
        {KeyCode::rightArrow, 0, std::nullopt, A::page(1)},
        {0, shift, std::nullopt, A::ignore()}, // shift+A is no calculator key
    };
    for (const auto& c : cases) {
        // In calculator mode a key either yields a character for the calculator or keeps its
        // navigation fallback, as escape and the right arrow do.
        const KeyOutcome outcome = input.key(c.key, c.modifiers, true, true);
        EXPECT_EQ(outcome.calculator, c.character) << c.key;
        EXPECT_EQ(outcome.fallback, c.fallback) << c.key;
    }
}

TEST_F(NavigationInputTest, KeysMeanNothingWhileCollapsed) {
    // While collapsed nothing is produced, even in calculator mode: no character and no fallback.
    EXPECT_EQ(input.key(KeyCode::escape, 0, false, true), (KeyOutcome{std::nullopt, A::ignore()}));
    EXPECT_EQ(input.key(23, 0, false, true), (KeyOutcome{std::nullopt, A::ignore()}));
}

} // namespace
