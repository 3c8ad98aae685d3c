// The real program and its welcome window: it opens by itself shortly after a start while the
// user still wants it, and "Готово" (Return) closes it for later starts too.
#include "NotchCore/Settings/Preferences.h"
#include "Quillmere/AppDelegate.h"

#include "AppProcess.h"
#include "PrivateBus.h"
#include "Pump.h"
#include "XDesktop.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace quillmere;
using namespace quillmere::test;

namespace {

std::optional<XDesktop::Window> welcomeWindow(XDesktop& desktop, qint64 pid) {
    for (const XDesktop::Window& window : desktop.windowsOf(pid)) {
        // The notch's window hangs from the top edge; the welcome window is the other one.
        if (window.viewable && window.frame.width() >= 560 && window.frame.height() >= 600 &&
            window.frame.top() > 0) {
            return window;
        }
    }
    return std::nullopt;
}

TEST(WelcomeAppX11, OpensAfterTheStartAndDoneKeepsItClosedLater) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs an X display";
    XDesktop desktop;
    ASSERT_TRUE(desktop.isConnected());
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();

    AppProcess first(bus.address());
    first.setSetting(Preferences::Keys::showsSetup, true);
    ASSERT_TRUE(first.start()) << first.error().toStdString();
    ASSERT_TRUE(pumpUntil([&] { return welcomeWindow(desktop, first.pid()).has_value(); }, 30000))
        << first.output().toStdString();
    EXPECT_TRUE(first.waitForOutput("Окно настройки показано", 20000))
        << first.output().toStdString();

    // Return presses "Готово".
    pumpFor(300);
    desktop.key(0xff0d);
    ASSERT_TRUE(pumpUntil([&] { return !welcomeWindow(desktop, first.pid()).has_value(); }, 20000))
        << first.output().toStdString();
    EXPECT_TRUE(first.waitForOutput("Окно настройки закрыто", 20000));
    first.signal(SIGTERM);
    ASSERT_TRUE(first.waitForExit(20000));

    // The next start, over the same settings, opens no welcome window.
    AppProcess second(first.environment());
    ASSERT_TRUE(second.start()) << second.error().toStdString();
    ASSERT_TRUE(pumpUntil([&] { return !desktop.windowsOf(second.pid()).isEmpty(); }, 30000));
    EXPECT_FALSE(pumpUntil([&] { return welcomeWindow(desktop, second.pid()).has_value(); },
                           int(AppDelegate::welcomeDelay * 1000) * 4));
    second.signal(SIGTERM);
    EXPECT_TRUE(second.waitForExit(20000));
}

} // namespace
