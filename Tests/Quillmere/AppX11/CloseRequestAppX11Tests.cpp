// The real program asked by the desktop to close its windows that are always there (a window
// manager's Alt+F4, a task switcher's close: WM_DELETE_WINDOW): the notch and the standby screen
// stay, and go on working.
#include "NotchCore/Standby/StandbyPreferences.h"

#include "AppProcess.h"
#include "ExpectedOutput.h"
#include "Pump.h"
#include "WalkFixture.h"
#include "XDesktop.h"

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

class CloseRequestAppX11 : public WalkFixture {
protected:
    void configure(AppProcess& process) override {
        // Only input may end the standby screen: the longest delay, counted from the test's moves.
        process.setSetting(StandbySettings::Keys::delay, StandbyPreferences::allowedDelays.back());
    }

    std::optional<XDesktop::Window> standby() {
        return windowWhere(
            [&](const XDesktop::Window& one) { return one.frame.size() == desktop.screenSize(); });
    }
    // The program has handled a request once it said so (or once the window went): only then may
    // what became of the window be judged.
    bool said(const char* line) { return app->output().contains(line); }
    void expectQuiet() {
        ASSERT_TRUE(app->isRunning()) << app->output().toStdString();
        const QStringList unexpected = output.unexpected(app->output());
        EXPECT_TRUE(unexpected.isEmpty()) << unexpected.join(QLatin1Char('\n')).toStdString();
    }
};

TEST_F(CloseRequestAppX11, TheNotchStaysAndStillOpens) {
    ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, startTimeout)) << app->output().toStdString();
    notchId = notchWindow()->id;

    ASSERT_TRUE(desktop.requestClose(notchId));
    ASSERT_TRUE(
        pumpUntil([&] { return said("Окно выреза осталось") || !notchWindow(); }, menuTimeout))
        << "the close request went unheard\n"
        << app->output().toStdString();
    ASSERT_TRUE(notchWindow().has_value()) << "the notch went with the close request";
    desktop.moveTo(notchCentre());
    EXPECT_TRUE(pumpUntil([&] { return isOpen(); }, menuTimeout)) << "the panel no longer opens";

    // Asked again while the panel is open: it stays open, and closes as the pointer leaves.
    const qsizetype before = app->output().count("Окно выреза осталось");
    ASSERT_TRUE(desktop.requestClose(notchId));
    ASSERT_TRUE(pumpUntil([&] { return app->output().count("Окно выреза осталось") > before; },
                          menuTimeout));
    EXPECT_TRUE(isOpen());
    desktop.moveTo(away());
    EXPECT_TRUE(pumpUntil([&] { return isClosed(); }, menuTimeout));
    expectQuiet();
}

TEST_F(CloseRequestAppX11, TheStandbyScreenStaysUntilInputEndsIt) {
    ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, startTimeout)) << app->output().toStdString();
    notchId = notchWindow()->id;
    desktop.moveTo(notchCentre());
    pumpFor(300);
    ASSERT_NO_FATAL_FAILURE(chooseFromMenu(&AppMenuRows::standby));
    ASSERT_TRUE(pumpUntil([&] { return standby().has_value(); }, menuTimeout))
        << "no standby screen\n"
        << app->output().toStdString();
    const xcb_window_t shown = standby()->id;

    ASSERT_TRUE(desktop.requestClose(shown));
    ASSERT_TRUE(
        pumpUntil([&] { return said("Экран ожидания остался") || !standby(); }, menuTimeout))
        << "the close request went unheard\n"
        << app->output().toStdString();
    const auto still = standby();
    ASSERT_TRUE(still.has_value()) << "the standby screen went with the close request";
    EXPECT_EQ(still->id, shown);
    EXPECT_FALSE(said("Экран ожидания снят")) << "nothing but input ends it";

    desktop.key(0x61);
    EXPECT_TRUE(pumpUntil([&] { return !standby().has_value(); }, menuTimeout))
        << "the key leaves the standby screen up\n"
        << app->output().toStdString();
    ASSERT_TRUE(notchWindow().has_value());
    expectQuiet();
}

} // namespace
