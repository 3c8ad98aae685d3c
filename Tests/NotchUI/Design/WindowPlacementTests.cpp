// Where the application's windows open: on the screen under the pointer, fully inside its free
// area, at a kept frame only where that lies on it.
#include "../../NotchCore/Geometry/FakeScreenProvider.h"
#include "NotchUI/Design/WindowPlacement.h"
#include "QtPrinters.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

// Two screens side by side: a wide one with a top bar, and a smaller one right of it.
QList<ScreenInfo> twoScreens() {
    return {
        {QStringLiteral("A"), QRectF(0, 0, 1920, 1080), QRectF(0, 32, 1920, 1048)},
        {QStringLiteral("B"), QRectF(1920, 0, 960, 540), QRectF(1920, 0, 960, 540)},
    };
}

} // namespace

TEST(WindowPlacement, TheAskedScreenIsTheOneUnderThePointer) {
    test::FakeScreenProvider screens;
    screens.screenList = twoScreens();
    const struct {
        const char* name;
        std::optional<QPointF> pointer;
        int mainIndex;
        QString expected;
    } rows[] = {
        {"pointer on A", QPointF(100, 500), 1, "A"},
        {"pointer on B", QPointF(2000, 100), 0, "B"},
        {"pointer on B's last pixel", QPointF(2879, 539), 0, "B"},
        {"pointer below B, off every screen", QPointF(2000, 800), 1, "B"},
        {"no pointer: the primary", std::nullopt, 1, "B"},
        {"no pointer, no primary: the first", std::nullopt, -1, "A"},
    };
    for (const auto& row : rows) {
        screens.pointer = row.pointer;
        screens.mainIndex = row.mainIndex;
        const std::optional<ScreenInfo> asked = WindowPlacement::askedScreen(screens);
        ASSERT_TRUE(asked) << row.name;
        EXPECT_EQ(asked->name, row.expected) << row.name;
    }
    EXPECT_EQ(WindowPlacement::askedScreen(test::FakeScreenProvider()), std::nullopt);
}

TEST(WindowPlacement, AFrameBelowAnAreaLeavesItUncovered) {
    // The open panel's area hangs from the top of the free area, centred.
    const QSize size(580, 620);
    const struct {
        const char* name;
        std::optional<QRect> kept;
        QRect area;
        QRect clear;
        QRect expected;
    } rows[] = {
        {"first time: centred in the room below", std::nullopt, QRect(0, 0, 1920, 1080),
         QRect(650, 0, 620, 360), QRect(670, 410, 580, 620)},
        {"below a top bar", std::nullopt, QRect(0, 32, 1920, 1048), QRect(650, 32, 620, 360),
         QRect(670, 426, 580, 620)},
        {"a tall screen: centred already clears it", std::nullopt, QRect(0, 0, 2560, 1440),
         QRect(970, 0, 620, 360), QRect(990, 410, 580, 620)},
        {"too little room below: as low as it goes", std::nullopt, QRect(0, 0, 1366, 768),
         QRect(373, 0, 620, 360), QRect(393, 148, 580, 620)},
        {"a screen shorter than the window: its title stays on it", std::nullopt,
         QRect(0, 0, 1024, 600), QRect(202, 0, 620, 360), QRect(222, 0, 580, 620)},
        {"kept clear of it: kept", QRect(100, 400, 580, 620), QRect(0, 0, 1920, 1080),
         QRect(650, 0, 620, 360), QRect(100, 400, 580, 620)},
        {"kept beside it at the top: kept", QRect(0, 0, 580, 620), QRect(0, 0, 1920, 1080),
         QRect(650, 0, 620, 360), QRect(0, 0, 580, 620)},
        {"kept over it: moved down, same left", QRect(700, 100, 580, 620), QRect(0, 0, 1920, 1080),
         QRect(650, 0, 620, 360), QRect(700, 410, 580, 620)},
        {"kept on the area's last row of the panel: moved down", QRect(100, 359, 1000, 620),
         QRect(0, 0, 1920, 1080), QRect(650, 0, 620, 360), QRect(100, 410, 1000, 620)},
    };
    for (const auto& row : rows) {
        const QRect placed = WindowPlacement::frameBelow(row.kept, size, size, row.area, row.clear);
        EXPECT_EQ(placed, row.expected) << row.name;
        if (row.area.height() - row.clear.height() >= size.height()) {
            EXPECT_FALSE(placed.intersects(row.clear)) << row.name;
        }
        EXPECT_TRUE(row.area.contains(placed.topLeft())) << row.name;
    }
}

TEST(WindowPlacement, TheFrameLiesWhollyOnTheAskedScreen) {
    const QRect a(0, 32, 1920, 1048);
    const QRect b(1920, 0, 960, 540);
    const QSize size(660, 480);
    const QSize minimum(620, 420);
    const struct {
        const char* name;
        std::optional<QRect> kept;
        QRect area;
        QRect expected;
    } rows[] = {
        {"first time: centred", std::nullopt, a, QRect(630, 316, 660, 480)},
        {"first time on the small screen", std::nullopt, b, QRect(2070, 30, 660, 480)},
        {"kept on the screen", QRect(40, 60, 700, 520), a, QRect(40, 60, 700, 520)},
        {"kept under the top bar: moved down", QRect(40, 10, 700, 520), a, QRect(40, 32, 700, 520)},
        {"kept across the right edge: moved in", QRect(1500, 300, 700, 520), a,
         QRect(1220, 300, 700, 520)},
        {"kept on the other screen: centred here at its size", QRect(2000, 10, 700, 500), a,
         QRect(610, 306, 700, 500)},
        {"kept where no screen is: centred", QRect(-1800, 200, 700, 500), b,
         QRect(2050, 20, 700, 500)},
        {"kept larger than the screen: the screen's size", QRect(1950, 10, 1200, 900), b,
         QRect(1920, 0, 960, 540)},
        {"kept below the minimum: the minimum", QRect(100, 100, 300, 200), a,
         QRect(100, 100, 620, 420)},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(WindowPlacement::frame(row.kept, size, minimum, row.area), row.expected)
            << row.name;
    }

    // A screen smaller than the minimum: the minimum, from the screen's top left, so that the
    // title can be reached.
    const QRect tiny(0, 0, 600, 400);
    EXPECT_EQ(WindowPlacement::frame(std::nullopt, size, minimum, tiny), QRect(0, 0, 620, 420));
    EXPECT_EQ(WindowPlacement::frame(QRect(300, 300, 620, 420), size, minimum, tiny),
              QRect(0, 0, 620, 420));
}

// A window manager puts a frame around the window (here a title bar of 20 pixels and a border of
// one): the whole frame, its title and the window's buttons at the bottom, lies on the area and
// clear of the open panel, on every screen size.
TEST(WindowPlacement, TheWholeFrameAroundTheWindowLiesOnTheArea) {
    const QMargins margins(1, 20, 1, 1);
    const QSize size(580, 620);
    const QRect panel1366(373, 0, 620, 360);
    const QRect panel1920(650, 0, 620, 360);
    const struct {
        const char* name;
        std::optional<QRect> kept;
        QRect area;
        std::optional<QRect> clear;
        QRect expected; // the window's own area
    } rows[] = {
        {"1366x768 below the panel: as low as the frame goes", std::nullopt, QRect(0, 0, 1366, 768),
         panel1366, QRect(393, 147, 580, 620)},
        {"1920x1080 below the panel: the frame centred in the room below", std::nullopt,
         QRect(0, 0, 1920, 1080), panel1920, QRect(670, 419, 580, 620)},
        {"below a top bar", std::nullopt, QRect(0, 32, 1920, 1048), QRect(650, 32, 620, 360),
         QRect(670, 435, 580, 620)},
        {"no panel: the frame centred", std::nullopt, QRect(0, 0, 1366, 768), std::nullopt,
         QRect(393, 84, 580, 620)},
        {"kept low on a small screen: moved up by the frame", QRect(100, 200, 580, 620),
         QRect(0, 0, 1366, 768), std::nullopt, QRect(100, 147, 580, 620)},
        {"kept at the left edge: moved right by the border", QRect(0, 100, 580, 620),
         QRect(0, 0, 1366, 768), std::nullopt, QRect(1, 100, 580, 620)},
        {"kept clear of the panel by its window only: moved below the frame",
         QRect(700, 370, 580, 620), QRect(0, 0, 1920, 1080), panel1920, QRect(700, 419, 580, 620)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QRect placed =
            WindowPlacement::inside(row.kept, size, size, row.area, margins, row.clear);
        EXPECT_EQ(placed, row.expected);
        const QRect frame = placed.marginsAdded(margins);
        EXPECT_TRUE(row.area.contains(frame));
        // Where the room below the panel holds the frame.
        if (row.clear && row.area.bottom() - row.clear->bottom() >= frame.height()) {
            EXPECT_FALSE(frame.intersects(*row.clear)) << "the frame covers the panel";
        }
    }

    // A screen shorter than the frame: its title bar stays on it.
    const QRect tiny(0, 0, 1024, 600);
    const QRect placed =
        WindowPlacement::inside(std::nullopt, size, size, tiny, margins, QRect(202, 0, 620, 360));
    EXPECT_EQ(placed.marginsAdded(margins).top(), 0);
    // Without a frame, the window's own area is placed as a frame would be.
    EXPECT_EQ(WindowPlacement::inside(std::nullopt, size, size, tiny, QMargins(), std::nullopt),
              WindowPlacement::frame(std::nullopt, size, size, tiny));
}

// The window is placed on the Qt screen of the asked one, at the frame worked out for it.
TEST(WindowPlacement, PlacesTheWindowOnTheAskedScreen) {
    QScreen* primary = QGuiApplication::primaryScreen();
    ASSERT_TRUE(primary);
    test::FakeScreenProvider screens;
    screens.screenList = {
        {primary->name(), QRectF(primary->geometry()), QRectF(primary->availableGeometry())}};
    screens.pointer = QPointF(primary->geometry().center());
    QWidget window(nullptr, Qt::Window);
    window.setMinimumSize(200, 100);
    WindowPlacement::place(window, QRect(-5000, -5000, 300, 200), QSize(400, 300), screens);
    QRect expected(QPoint(), QSize(300, 200));
    expected.moveCenter(primary->availableGeometry().center());
    EXPECT_EQ(window.geometry(), expected);
    EXPECT_EQ(window.screen(), primary);
}
