/*
 * Checks how notch metrics are derived: the fixed reference in NotchMetrics and its accessors,
 * NotchGeometry::metrics from raw rectangles or from a ScreenInfo, and how a NotchGeometry picks a
 * screen from a FakeScreenProvider and the Appearance screen setting. The fixture tests change the
 * provider's fields and the setting between calls, so each query reads the state of that moment.
 * The last test uses the real QtScreenProvider and needs the application's displays.
 */
#include "FakeScreenProvider.h"
#include "NotchCore/Geometry/NotchGeometry.h"
#include "NotchCore/Geometry/QtScreenProvider.h"
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/Support/MemoryDefaultsStore.h"
#include "QtPrinters.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <ostream>

using namespace quillmere;
using quillmere::test::FakeScreenProvider;

namespace quillmere {
// Googletest finds these PrintTo overloads by argument lookup, so they must sit in the namespace
// of NotchMetrics and ScreenInfo; a failed expectation then prints rectangles as (x, y, width ×
// height).
void PrintTo(const NotchMetrics& m, std::ostream* out) {
    const auto rect = [out](const QRectF& r) {
        *out << "(" << r.x() << ", " << r.y() << ", " << r.width() << " × " << r.height() << ")";
    };
    *out << "screen ";
    rect(m.screenFrame);
    *out << " notch ";
    rect(m.notchRect);
    *out << (m.hasPhysicalNotch ? " physical" : " drawn");
}
void PrintTo(const ScreenInfo& s, std::ostream* out) {
    *out << s.name.toStdString();
}
} // namespace quillmere

// The reference notch is centred: 645.5 + 179 / 2 = 735 = 1470 / 2. topY is the screen frame's
// top, so it is 1080 for a screen placed below another.
TEST(NotchMetrics, ReferenceAndDerivedValues) {
    const NotchMetrics reference = NotchMetrics::reference();
    EXPECT_EQ(reference.screenFrame, QRectF(0, 0, 1470, 956));
    EXPECT_EQ(reference.notchRect, QRectF(645.5, 0, 179, 32));
    EXPECT_TRUE(reference.hasPhysicalNotch);
    EXPECT_EQ(reference.notchSize(), QSizeF(179, 32));
    EXPECT_EQ(reference.centerX(), 735);
    EXPECT_EQ(reference.topY(), 0);

    const NotchMetrics below{QRectF(0, 1080, 1920, 1200), QRectF(865, 1080, 190, 32), false};
    EXPECT_EQ(below.topY(), 1080);
    EXPECT_EQ(below.centerX(), 960);
}

// Each field on its own must make metrics unequal, down to a 1e-9 shift of the notch.
TEST(NotchMetrics, EqualityIsExact) {
    const NotchMetrics a = NotchMetrics::reference();
    NotchMetrics b = a;
    EXPECT_EQ(a, b);
    b.notchRect.moveLeft(645.5 + 1e-9);
    EXPECT_NE(a, b);
    b = a;
    b.hasPhysicalNotch = false;
    EXPECT_NE(a, b);
    b = a;
    b.screenFrame.setHeight(900);
    EXPECT_NE(a, b);
}

// Without a usable pair of side areas the notch is drawn 190 wide and centred, and its height is
// the largest of 32, the status bar and the safe-area top. On the 1512-wide screen x = 756 − 95 =
// 661, and a screen at (1920, 200) gives 1920 + 756 − 95 = 2581. The 150-wide screen clamps the
// notch to its own width. Only two non-empty areas with a gap between them give a physical notch
// over that gap: from 665 to 847, so 182 wide and 37 tall.
TEST(NotchGeometry, MetricsFromPlainValues) {
    const QRectF screen(0, 0, 1512, 982);
    const struct {
        const char* name;
        QRectF frame;
        std::optional<QRectF> left, right;
        double safeAreaTop, statusBar;
        QRectF notch;
        bool physical;
    } cases[] = {
        {"drawn notch under a thin bar", screen, {}, {}, 0, 24, QRectF(661, 0, 190, 32), false},
        {"drawn notch as tall as the bar", screen, {}, {}, 0, 40, QRectF(661, 0, 190, 40), false},
        {"safe area sets the height", screen, {}, {}, 38, 24, QRectF(661, 0, 190, 38), false},
        {"narrow screen", QRectF(0, 0, 150, 800), {}, {}, 0, 0, QRectF(0, 0, 150, 32), false},
        {"screen away from the origin",
         QRectF(1920, 200, 1512, 982),
         {},
         {},
         0,
         0,
         QRectF(2581, 200, 190, 32),
         false},
        {"housing between two areas", screen, QRectF(0, 0, 665, 37), QRectF(847, 0, 665, 37), 37,
         24, QRectF(665, 0, 182, 37), true},
        {"areas that touch", screen, QRectF(0, 0, 700, 37), QRectF(700, 0, 812, 37), 0, 24,
         QRectF(661, 0, 190, 32), false},
        {"areas that overlap", screen, QRectF(0, 0, 800, 37), QRectF(700, 0, 812, 37), 0, 24,
         QRectF(661, 0, 190, 32), false},
        {"left area without height", screen, QRectF(0, 0, 665, 0), QRectF(847, 0, 665, 37), 0, 24,
         QRectF(661, 0, 190, 32), false},
        {"one area only", screen, QRectF(0, 0, 665, 37), std::nullopt, 0, 24,
         QRectF(661, 0, 190, 32), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const NotchMetrics m =
            NotchGeometry::metrics(c.frame, c.left, c.right, c.safeAreaTop, c.statusBar);
        EXPECT_EQ(m, (NotchMetrics{c.frame, c.notch, c.physical}));
    }
}

// The notch hangs below a top bar, never over it, and is as tall as the bar, at least 32.
TEST(NotchGeometry, AScreensTopBarSetsWhereTheNotchHangsAndItsHeight) {
    // The screen below another has its free area starting at 1110, so the notch hangs there, and
    // because its 30 px bar is under 32 the height stays 32. A bottom bar or an empty available
    // rectangle leaves the top at the screen's own top.
    const struct {
        const char* name;
        QRectF geometry, available;
        double top, height;
    } cases[] = {
        {"no bar", QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1080), 0, 32},
        {"thin top bar", QRectF(0, 0, 1920, 1080), QRectF(0, 27, 1920, 1053), 27, 32},
        {"tall top bar", QRectF(0, 0, 1920, 1080), QRectF(0, 40, 1920, 1040), 40, 40},
        {"bottom bar only", QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1032), 0, 32},
        {"second screen's bar", QRectF(1920, 0, 1280, 1024), QRectF(1920, 36, 1280, 988), 36, 36},
        {"screen below another", QRectF(0, 1080, 1920, 1080), QRectF(0, 1110, 1920, 1050), 1110,
         32},
        {"no available geometry", QRectF(0, 0, 1920, 1080), QRectF(), 0, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const NotchMetrics m = NotchGeometry::metrics(ScreenInfo{"s", c.geometry, c.available});
        EXPECT_EQ(m.notchRect, QRectF(c.geometry.center().x() - 95, c.top, 190, c.height));
        EXPECT_EQ(m.topY(), c.top);
        EXPECT_EQ(m.screenFrame, c.geometry);
        EXPECT_FALSE(m.hasPhysicalNotch);
    }
}

namespace {

// The right screen is 56 px shorter than the left, so the gap below it lies on no screen. Members
// are built in declaration order, so screens, store and appearance exist before geometry, which is
// given screens and appearance.
class NotchGeometryScreens : public ::testing::Test {
protected:
    NotchGeometryScreens() { screens.screenList = {left, right}; }

    const ScreenInfo left{"left", QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1080)};
    const ScreenInfo right{"right", QRectF(1920, 0, 1280, 1024), QRectF(1920, 0, 1280, 1024)};
    FakeScreenProvider screens;
    MemoryDefaultsStore store;
    Appearance appearance{store};
    NotchGeometry geometry{screens, appearance};
};

} // namespace

// The notch and main settings take the provider's primary, and main falls back to the first screen
// when there is none. Active takes the screen under the pointer, and x = 1920 counts as the right
// screen. Off every screen, in the gap at y = 1050, or without a pointer, the expected result is
// the primary.
TEST_F(NotchGeometryScreens, PreferredScreenBySetting) {
    const struct {
        const char* name;
        ScreenTarget target;
        int mainIndex;
        std::optional<QPointF> pointer;
        const char* expected;
    } cases[] = {
        {"notch: the primary", ScreenTarget::notch, 1, QPointF(10, 10), "right"},
        {"main: the primary", ScreenTarget::main, 1, QPointF(10, 10), "right"},
        {"main without primary: the first", ScreenTarget::main, -1, QPointF(2000, 10), "left"},
        {"active: under the pointer", ScreenTarget::active, 0, QPointF(2000, 500), "right"},
        {"active on the shared edge", ScreenTarget::active, 0, QPointF(1920, 500), "right"},
        {"active in the gap below the shorter screen", ScreenTarget::active, 0, QPointF(2000, 1050),
         "left"},
        {"active off every screen", ScreenTarget::active, 1, QPointF(-5, -5), "right"},
        {"active without a pointer", ScreenTarget::active, 0, std::nullopt, "left"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        appearance.setScreen(c.target);
        screens.mainIndex = c.mainIndex;
        screens.pointer = c.pointer;
        const auto chosen = geometry.preferredScreen();
        ASSERT_TRUE(chosen.has_value());
        EXPECT_EQ(chosen->name, QString::fromUtf8(c.expected));
    }
}

// At x 2500 the pointer is on the right screen, whose centre 1920 + 640 = 2560 puts the notch at
// 2465. At x 100 it is on the left screen, and 960 − 95 = 865.
TEST_F(NotchGeometryScreens, CurrentMetricsFollowTheChosenScreen) {
    appearance.setScreen(ScreenTarget::active);
    screens.pointer = QPointF(2500, 300);
    EXPECT_EQ(geometry.currentMetrics(),
              (NotchMetrics{right.geometry, QRectF(2465, 0, 190, 32), false}));
    screens.pointer = QPointF(100, 300);
    EXPECT_EQ(geometry.currentMetrics().notchRect, QRectF(865, 0, 190, 32));
}

// With an empty list, mainScreen is also empty, because FakeScreenProvider checks mainIndex
// against the list size.
TEST_F(NotchGeometryScreens, WithoutScreensTheReferenceMetricsStandIn) {
    screens.screenList.clear();
    screens.pointer = QPointF(10, 10);
    for (ScreenTarget target : allCases<ScreenTarget>()) {
        appearance.setScreen(target);
        EXPECT_EQ(geometry.preferredScreen(), std::nullopt);
        EXPECT_EQ(geometry.screenUnderPointer(), std::nullopt);
        EXPECT_EQ(geometry.currentMetrics(), NotchMetrics::reference());
    }
}

// Needs a running application with at least one display.
TEST(QtScreenProvider, DescribesTheApplicationsDisplays) {
    QtScreenProvider provider;
    const QList<ScreenInfo> all = provider.screens();
    ASSERT_FALSE(all.isEmpty());
    const auto main = provider.mainScreen();
    ASSERT_TRUE(main.has_value());
    EXPECT_TRUE(all.contains(*main));
    EXPECT_FALSE(main->geometry.isEmpty());
    EXPECT_GE(main->topInset(), 0);
    EXPECT_TRUE(provider.pointerPosition().has_value());
    // The metrics of a real display are a drawn notch hanging from its free area's top.
    const NotchMetrics m = NotchGeometry::metrics(*main);
    EXPECT_FALSE(m.hasPhysicalNotch);
    EXPECT_EQ(m.notchRect.top(), main->geometry.top() + main->topInset());
    EXPECT_EQ(m.centerX(), main->geometry.center().x());
}
