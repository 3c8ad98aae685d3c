// The real program and its welcome window: it opens by itself shortly after a start while the
// user still wants it, "Готово" (Return) closes it for later starts too, "Проверить снова"
// shows what the desktop's accessibility layer says now, and it leaves the open panel it points
// to uncovered, with a window manager or without.
#include "NotchCore/Settings/Preferences.h"
#include "NotchCore/Setup/SetupChecklist.h"
#include "NotchCore/State/NotchLayout.h"
#include "NotchCore/State/NotchPage.h"
#include "Quillmere/AppDelegate.h"
#include "RectText.h"

#include "AccessibleTree.h"
#include "AppProcess.h"
#include "PrivateBus.h"
#include "ProgramWindows.h"
#include "Pump.h"
#include "WalkFixture.h"
#include "XDesktop.h"
#include "XTestKeyboard.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

using namespace quillmere;
using namespace quillmere::test;

namespace {

TEST(WelcomeAppX11, OpensAfterTheStartAndDoneKeepsItClosedLater) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs an X display";
    XDesktop desktop;
    ASSERT_TRUE(desktop.isConnected());
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();

    AppProcess first(bus.address());
    first.setSetting(Preferences::Keys::showsSetup, true);
    ASSERT_TRUE(first.start()) << first.error().toStdString();
    ASSERT_TRUE(pumpUntil([&] { return welcomeWindowOf(desktop, first.pid()).has_value(); }, 30000))
        << first.output().toStdString();
    EXPECT_TRUE(first.waitForOutput("Окно настройки показано", 20000))
        << first.output().toStdString();

    // Return presses "Готово", once the window holds the keyboard: the program says it is shown
    // when it asks for it, and a busy machine may map and focus it well after that.
    ASSERT_TRUE(pumpUntil(
        [&] {
            const auto welcome = welcomeWindowOf(desktop, first.pid());
            return welcome && desktop.focus() == welcome->id;
        },
        20000))
        << "the welcome window does not take the keyboard\n"
        << first.output().toStdString();
    desktop.key(0xff0d);
    ASSERT_TRUE(
        pumpUntil([&] { return !welcomeWindowOf(desktop, first.pid()).has_value(); }, 20000))
        << first.output().toStdString();
    EXPECT_TRUE(first.waitForOutput("Окно настройки закрыто", 20000));
    first.signal(SIGTERM);
    ASSERT_TRUE(first.waitForExit(20000));

    // The next start, over the same settings, opens no welcome window.
    AppProcess second(first.environment());
    ASSERT_TRUE(second.start()) << second.error().toStdString();
    ASSERT_TRUE(pumpUntil([&] { return !desktop.windowsOf(second.pid()).isEmpty(); }, 30000));
    EXPECT_FALSE(pumpUntil([&] { return welcomeWindowOf(desktop, second.pid()).has_value(); },
                           int(AppDelegate::welcomeDelay * 1000) * 4));
    second.signal(SIGTERM);
    EXPECT_TRUE(second.waitForExit(20000));
}

// What the accessibility row says for the layer on or off, with dictation on as by default.
QString accessibilityDetail(bool trusted) {
    SetupChecklist::Input input;
    input.voiceEnabled = true;
    input.accessibilityTrusted = trusted;
    for (const SetupItem& item : SetupChecklist::items(input)) {
        if (item.step == SetupStep::accessibility) {
            return item.detail;
        }
    }
    return {};
}

TEST(WelcomeAppX11, RecheckShowsTheAccessibilityLayerTurnedOn) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs an X display";
    XDesktop desktop;
    ASSERT_TRUE(desktop.isConnected());
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    // The AT-SPI launcher, its status off for now.
    AccessibilityLauncher launcher(bus.address());
    ASSERT_TRUE(launcher.isRunning()) << launcher.error().toStdString();

    AppProcess app(bus.address());
    app.setSetting(Preferences::Keys::showsSetup, true);
    // The toolkit publishes its accessible objects whatever the flag says.
    app.setVariable(QLatin1String(AccessibilityLauncher::alwaysOn), QStringLiteral("1"));
    ASSERT_TRUE(app.start()) << app.error().toStdString();
    ASSERT_TRUE(pumpUntil([&] { return welcomeWindowOf(desktop, app.pid()).has_value(); }, 30000))
        << app.output().toStdString();

    AccessibleTree tree(bus.address(), app.pid());
    const QString off = accessibilityDetail(false);
    const QString on = accessibilityDetail(true);
    ASSERT_NE(off, on);
    // The row's texts as a screen reader reads them: the row carries the step's title, its
    // labels the detail.
    const auto rowSays = [&](const QString& detail) {
        const auto row = tree.named(title(SetupStep::accessibility));
        return row && tree.named(detail, AccessibleTree::label, row->node).has_value();
    };
    // The program has asked and heard "off".
    ASSERT_TRUE(pumpUntil([&] { return launcher.questions() > 0 && rowSays(off); }, 20000))
        << tree.error().toStdString();

    // The layer goes on; the window shows it once asked again.
    ASSERT_TRUE(launcher.setEnabled(true));
    const int asked = launcher.questions();
    const auto recheck = tree.named(QStringLiteral("Проверить снова"), AccessibleTree::pushButton);
    ASSERT_TRUE(recheck.has_value()) << tree.error().toStdString();
    ASSERT_TRUE(tree.activate(recheck->node)) << tree.error().toStdString();
    EXPECT_TRUE(pumpUntil([&] { return rowSays(on); }, 20000)) << app.output().toStdString();
    EXPECT_GT(launcher.questions(), asked);
    EXPECT_FALSE(rowSays(off));
    app.signal(SIGTERM);
    EXPECT_TRUE(app.waitForExit(20000));
}

// The welcome window from the menu, then the panel opened under the pointer; with a window
// manager (openbox) or without one.
class WelcomePlaceAppX11 : public WalkFixture, public ::testing::WithParamInterface<bool> {
protected:
    bool managed() const override { return GetParam(); }

    std::optional<XDesktop::Window> welcome() {
        return windowWhere([&](const XDesktop::Window& one) {
            return one.id != notchId && one.frame.width() >= 560 && one.frame.height() >= 600;
        });
    }

    XTestKeyboard keyboard;
};

TEST_P(WelcomePlaceAppX11, TheWelcomeWindowLeavesTheOpenPanelUncovered) {
    ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, startTimeout)) << app->output().toStdString();
    notchId = notchWindow()->id;
    // Opened again after a close, it keeps clear of the panel too.
    for (int round = 1; round <= 3; ++round) {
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
        pumpFor(1000);
        const QRect placed = welcome()->outer;

        // The user points at the notch, as the window asks.
        desktop.moveTo(away());
        ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, menuTimeout));
        desktop.moveTo(notchCentre());
        ASSERT_TRUE(pumpUntil([&] { return isOpen(); }, menuTimeout)) << "hover opens the panel";
        desktop.moveTo(notchOnScreen()->center());
        // On one of its tallest pages, by its number key.
        pumpFor(300);
        desktop.key(0x31 + pageIndex(NotchPage::tools));
        ASSERT_TRUE(pumpUntil(
            [&] {
                const auto drawn = notchOnScreen();
                return drawn && drawn->height() > NotchLayout::baseContentHeight(NotchPage::tools);
            },
            menuTimeout))
            << "the number key shows the tools page";
        pumpFor(1000);
        const auto panel = notchOnScreen();
        ASSERT_TRUE(panel && isOpen());
        ASSERT_TRUE(welcome().has_value());
        EXPECT_EQ(rectText(welcome()->outer), rectText(placed)) << "the welcome window stays put";
        EXPECT_FALSE(welcome()->outer.intersects(*panel))
            << "the welcome window " << rectText(welcome()->outer) << " covers the open panel "
            << rectText(*panel);
        keepPicture(desktop.grab(QRect(QPoint(), desktop.screenSize())),
                    QStringLiteral("welcome-place-%1-%2")
                        .arg(GetParam() ? QStringLiteral("openbox") : QStringLiteral("bare"))
                        .arg(round));

        // Closed from its own keys.
        const xcb_window_t id = welcome()->id;
        desktop.moveTo(welcome()->frame.center());
        pumpFor(300);
        keyboard.tap(0x77, {0xffe3}); // Control+W
        ASSERT_TRUE(pumpUntil([&] { return !welcome() || welcome()->id != id; }, menuTimeout))
            << "Control+W closes the welcome window";
    }
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutWindowManager, WelcomePlaceAppX11, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Openbox" : "None";
                         });

} // namespace
