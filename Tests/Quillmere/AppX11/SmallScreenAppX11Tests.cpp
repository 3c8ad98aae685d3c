// The real program on a small screen (1366x768) under a window manager (openbox), which puts a
// frame with a title bar around the application's windows: the welcome window, opened from the
// menu below the open panel's place, lies on the screen with its whole frame, the buttons at its
// bottom included, the first time, again after a close, and where the manager tells its frame
// only once the window shows.
#include "PrivateDisplay.h"
#include "Pump.h"
#include "RectText.h"
#include "WalkFixture.h"
#include "XDesktop.h"
#include "XTestKeyboard.h"

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// The screen is made before the walk's world: a base class is built before the fixture's members.
class SmallScreen {
protected:
    PrivateDisplay display{QSize(1366, 768)};
};

class SmallScreenAppX11 : public SmallScreen, public WalkFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(display.isRunning()) << "Xvfb did not start";
        WalkFixture::SetUp();
    }
    bool managed() const override { return true; }

    std::optional<XDesktop::Window> welcome() {
        return windowWhere([&](const XDesktop::Window& one) {
            return one.id != notchId && one.frame.width() >= 560 && one.frame.height() >= 600;
        });
    }
};

TEST_F(SmallScreenAppX11, TheWelcomeWindowLiesOnTheScreenWithItsWholeFrame) {
    ASSERT_EQ(desktop.screenSize(), QSize(1366, 768));
    ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, startTimeout)) << app->output().toStdString();
    notchId = notchWindow()->id;
    const QRect screen(QPoint(), desktop.screenSize());
    XTestKeyboard keyboard;
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        desktop.moveTo(away());
        ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, menuTimeout));
        desktop.moveTo(notchCentre());
        pumpFor(300);
        ASSERT_NO_FATAL_FAILURE(chooseFromMenu(&AppMenuRows::setup));
        ASSERT_TRUE(pumpUntil([&] { return welcome().has_value(); }, menuTimeout))
            << "no welcome window\n"
            << app->output().toStdString();
        // Where the window manager has put it, once it stays there.
        QRect placed;
        ASSERT_TRUE(pumpUntil(
            [&] {
                const QRect before = welcome() ? welcome()->outer : QRect();
                pumpFor(500);
                placed = welcome() ? welcome()->outer : QRect();
                return !placed.isEmpty() && placed == before;
            },
            menuTimeout));
        const XDesktop::Window window = *welcome();
        EXPECT_GT(window.outer.height(), window.frame.height()) << "no frame around the window";
        EXPECT_TRUE(window.outer.contains(window.frame));
        EXPECT_TRUE(screen.contains(window.outer)) << "the frame " << rectText(window.outer)
                                                   << " runs off the screen " << rectText(screen);
        keepPicture(desktop.grab(screen), QStringLiteral("welcome-1366x768-%1").arg(round));

        // Closed from its own keys, with the pointer on it.
        desktop.moveTo(window.frame.center());
        pumpFor(300);
        keyboard.tap(0x77, {0xffe3}); // Control+W
        ASSERT_TRUE(
            pumpUntil([&] { return !welcome() || welcome()->id != window.id; }, menuTimeout))
            << "Control+W closes the welcome window";
    }
    const QStringList unexpected = output.unexpected(app->output());
    EXPECT_TRUE(unexpected.isEmpty()) << unexpected.join(QLatin1Char('\n')).toStdString();
}

// A window manager that answers late (paused as the window opens) is not asked in time which
// frame it puts around the window: the window is placed again once it shows in that frame.
TEST_F(SmallScreenAppX11, AFrameToldLateStillLiesOnTheScreen) {
    std::optional<ShownMenu> menu;
    ASSERT_NO_FATAL_FAILURE(openMenuOnNotch(menu));
    const QRect frame = menu->window.frame;
    desktop.moveTo(frame.topLeft() + QPoint(frame.width() / 3, menu->rows.setup));
    pumpFor(300);
    manager->pause();
    desktop.click();
    // The program has asked and given up waiting; its window waits for the manager to map it.
    ASSERT_TRUE(app->waitForOutput("Окно настройки показано", menuTimeout))
        << app->output().toStdString();
    pumpFor(500);
    manager->resume();
    ASSERT_TRUE(pumpUntil([&] { return welcome().has_value(); }, menuTimeout))
        << "no welcome window\n"
        << app->output().toStdString();
    QRect placed;
    ASSERT_TRUE(pumpUntil(
        [&] {
            const QRect before = welcome() ? welcome()->outer : QRect();
            pumpFor(500);
            placed = welcome() ? welcome()->outer : QRect();
            return !placed.isEmpty() && placed == before;
        },
        menuTimeout));
    const XDesktop::Window window = *welcome();
    EXPECT_GT(window.outer.height(), window.frame.height()) << "no frame around the window";
    EXPECT_TRUE(QRect(QPoint(), desktop.screenSize()).contains(window.outer))
        << "the frame " << rectText(window.outer) << " runs off the screen";
    const QStringList unexpected = output.unexpected(app->output());
    EXPECT_TRUE(unexpected.isEmpty()) << unexpected.join(QLatin1Char('\n')).toStdString();
}

} // namespace
