// The real program's standby screen, opened from the menu under openbox, against other programs:
// one that takes the keyboard focus back as soon as the screen has it, and a pop-up mapped over
// the screen under the pointer. No key or click reaches either while the screen shows.
#include "../../NotchUI/StandbyX11/OtherProgramWindow.h"
#include "StandbyWalkFixture.h"

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

using StandbyFightAppX11 = StandbyWalkFixture;

TEST_F(StandbyFightAppX11, NoKeyOrClickReachesAnotherProgramUnderTheScreen) {
    ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, startTimeout)) << app->output().toStdString();
    notchId = notchWindow()->id;

    // A program that takes the focus back each time the screen has taken it, 32 times: the screen
    // either keeps the keys or ends, and then the window it leaves the keys to is seen.
    ASSERT_NO_FATAL_FAILURE(openStandby());
    {
        OtherProgramWindow taker(QRect(desktop.screenSize().width() - 300, 100, 200, 100));
        ASSERT_TRUE(taker.isConnected());
        taker.map();
        for (int take = 0; take < 32 && standby().has_value(); ++take) {
            taker.takeFocus();
            ASSERT_TRUE(pumpUntil([&] { return desktop.focusShielded() || !standby().has_value(); },
                                  menuTimeout))
                << "the focus is not taken back the " << take + 1 << "th time\n"
                << app->output().toStdString();
        }
        if (standby().has_value()) {
            desktop.key(0x61); // "a"
            EXPECT_TRUE(pumpUntil([&] { return !standby().has_value(); }, menuTimeout))
                << app->output().toStdString();
            EXPECT_EQ(taker.keys(), 0) << "the key reached the window under the screen";
        } else {
            EXPECT_TRUE(pumpUntil(
                [&] { return app->output().contains("снова и снова забирает фокус клавиатуры"); },
                menuTimeout))
                << app->output().toStdString();
        }
    }
    pumpFor(500);

    // A pop-up mapped over the screen under the pointer, as a notification's bubble is: the click
    // that ends the screen is the screen's.
    ASSERT_NO_FATAL_FAILURE(openStandby());
    {
        OtherProgramWindow popup(QRect(0, 0, 200, 100));
        ASSERT_TRUE(popup.isConnected());
        popup.moveTo(popup.pointer() - QPoint(100, 50));
        popup.map();
        ASSERT_TRUE(
            pumpUntil([&] { return popup.covered() || !standby().has_value(); }, menuTimeout))
            << "the pop-up stays over the screen\n"
            << app->output().toStdString();
        ASSERT_TRUE(standby().has_value()) << app->output().toStdString();
        desktop.click();
        EXPECT_TRUE(pumpUntil([&] { return !standby().has_value(); }, menuTimeout))
            << app->output().toStdString();
        EXPECT_EQ(popup.clicks(), 0) << "the click reached the pop-up";
    }
    ASSERT_TRUE(app->isRunning()) << app->output().toStdString();
    const QStringList unexpected = output.unexpected(app->output());
    EXPECT_TRUE(unexpected.isEmpty()) << unexpected.join(QLatin1Char('\n')).toStdString();
}

} // namespace
