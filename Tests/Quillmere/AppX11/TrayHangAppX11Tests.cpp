// The real program starting on a desktop whose tray hangs (its status-notifier watcher does not
// answer, as a panel stuck at login): the notch comes and answers the user meanwhile, and once the
// tray answers the icon comes to it and opens the menu.
#include "AppProcess.h"
#include "Pump.h"
#include "WalkFixture.h"
#include "WalkWorld.h"

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// Generous: the machine may be busy with other tests.
constexpr int trayHangTimeout = 30000;

class TrayHangAppX11 : public WalkFixture {
protected:
    void configure(AppProcess&) override { world.tray().hold(); }
};

TEST_F(TrayHangAppX11, TheNotchAnswersWhileTheTrayHangsAndTheIconComesWithItsAnswer) {
    ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, startTimeout)) << "no collapsed notch\n"
                                                                     << app->output().toStdString();
    notchId = notchWindow()->id;
    ASSERT_TRUE(pumpUntil([&] { return world.tray().askedWhileHeld(); }, trayHangTimeout))
        << "the program never asked the tray\n"
        << app->output().toStdString();

    // The tray says nothing while the user opens the panel and leaves it.
    desktop.moveTo(notchCentre());
    EXPECT_TRUE(pumpUntil([&] { return isOpen(); }, trayHangTimeout)) << "the panel does not open";
    desktop.moveTo(away());
    EXPECT_TRUE(pumpUntil([&] { return isClosed(); }, trayHangTimeout));
    EXPECT_TRUE(world.tray().items().isEmpty());

    world.tray().release();
    ASSERT_TRUE(pumpUntil([&] { return !world.tray().items().isEmpty(); }, trayHangTimeout))
        << "the icon never came to the tray once it answered\n"
        << app->output().toStdString();
    ASSERT_TRUE(world.clickTrayIcon()) << app->output().toStdString();
    ASSERT_TRUE(pumpUntil([&] { return otherWindow().has_value(); }, trayHangTimeout))
        << "the icon opens no menu";
    desktop.key(0xff1b); // Escape
    EXPECT_TRUE(pumpUntil([&] { return !otherWindow().has_value(); }, trayHangTimeout));
    ASSERT_TRUE(app->isRunning()) << app->output().toStdString();
}

} // namespace
