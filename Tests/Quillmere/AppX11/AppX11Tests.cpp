// The real program on a real X server, as a user and the desktop meet it: its window, the
// pointer and keys through XTest, the tray through a status-notifier host of the test's own on
// a private session bus, signals and a second start.
#include "NotchCore/State/NotchPage.h"
#include "Quillmere/AppDelegate.h"

#include "AppMenuRows.h"
#include "AppProcess.h"
#include "PageDots.h"
#include "PrivateBus.h"
#include "Pump.h"
#include "QtPrinters.h"
#include "TrayHost.h"
#include "TrayMenu.h"
#include "XDesktop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <iterator>
#include <memory>
#include <optional>

using namespace quillmere;
using namespace quillmere::test;

namespace {

constexpr quint32 rightKey = 0xff53;
constexpr quint32 leftKey = 0xff51;
constexpr quint32 escapeKey = 0xff1b;
// The program's start, its first window and its tray icon may take a while on a busy machine.

class AppX11 : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs an X display";
        ASSERT_TRUE(desktop.isConnected());
        ASSERT_FALSE(desktop.compositorRunning())
            << "open and closed are told by the window's shape";
        ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
        desktop.moveTo(away());
    }

    // Starts the program, with the desktop's tray on the bus first when asked, and waits for
    // its window to settle.
    void launch(bool withTray = true) {
        if (withTray) {
            tray = std::make_unique<TrayHost>(bus.address());
            ASSERT_TRUE(tray->isRegistered());
        }
        app = std::make_unique<AppProcess>(bus.address());
        ASSERT_TRUE(app->start()) << app->error().toStdString();
        ASSERT_TRUE(pumpUntil([&] { return findWindow(); }, startTimeout))
            << "no window of the program on screen\n"
            << app->output().toStdString();
        ASSERT_TRUE(pumpUntil([&] { return isClosed(); })) << "the notch starts collapsed";
        pumpFor(800); // past the window's warm-up
    }

    int viewableWindows() {
        const auto windows = desktop.windowsOf(app->pid());
        return int(std::count_if(windows.begin(), windows.end(),
                                 [](const XDesktop::Window& one) { return one.viewable; }));
    }

    bool findWindow() {
        for (const XDesktop::Window& found : desktop.windowsOf(app->pid())) {
            if (found.viewable) {
                window = found;
                return true;
            }
        }
        return false;
    }

    // Without a compositor the window is cut to the notch's outline: a strip 32 points high
    // while collapsed, the whole panel while open.
    std::optional<QRect> drawn() { return desktop.drawnExtents(window.id); }
    bool isOpen() {
        const auto extents = drawn();
        return extents && extents->height() >= 100;
    }
    bool isClosed() {
        const auto extents = drawn();
        return extents && extents->height() > 0 && extents->height() <= 40;
    }
    bool opens(int milliseconds = 8000) {
        return pumpUntil([&] { return isOpen(); }, milliseconds);
    }
    bool closes(int milliseconds = 8000) {
        return pumpUntil([&] { return isClosed(); }, milliseconds);
    }

    QPoint notchCentre() const { return {desktop.screenSize().width() / 2, 16}; }
    QPoint onPanel() const { return {desktop.screenSize().width() / 2, 150}; }
    QPoint away() const {
        return {desktop.screenSize().width() / 2, desktop.screenSize().height() - 100};
    }

    // Whether the open panel comes to rest on the page at `index` among the enabled ones (all by
    // default). Grabs 100 ms apart must agree, so that a frame of a moving panel does not count.
    bool showsPage(int index, int milliseconds = 8000) {
        QImage last;
        bool shown = false;
        pumpUntil(
            [&] {
                pumpFor(100);
                QImage next = desktop.grab(window.frame);
                shown = shown || (next == last && markedPage(next) == index);
                last = std::move(next);
                return shown;
            },
            milliseconds);
        return shown;
    }
    std::optional<int> shownPage() { return markedPage(desktop.grab(window.frame)); }

    std::unique_ptr<TrayMenu> trayMenu() {
        if (!pumpUntil([&] { return !tray->items().isEmpty(); }, startTimeout)) {
            return nullptr;
        }
        return std::make_unique<TrayMenu>(bus.address(), tray->items().first());
    }
    void click(TrayMenu& menu, const QString& label) {
        const auto id = menu.idOf(label);
        ASSERT_TRUE(id.has_value()) << menu.error().toStdString();
        ASSERT_TRUE(menu.click(*id));
    }

    void expectCleanExit() {
        ASSERT_TRUE(app->waitForExit(10000)) << app->output().toStdString();
        EXPECT_TRUE(app->exitedNormally());
        EXPECT_EQ(app->exitCode(), 0);
        EXPECT_TRUE(app->output().contains("Quillmere завершён")) << app->output().toStdString();
    }

    XDesktop desktop;
    PrivateBus bus;
    std::unique_ptr<TrayHost> tray;
    std::unique_ptr<AppProcess> app;
    XDesktop::Window window;
};

TEST_F(AppX11, CollapsedNotchHangsFromTheTopCentreAndOpensWhileThePointerRestsOnIt) {
    launch();
    const QSize screen = desktop.screenSize();
    EXPECT_EQ(window.frame.top(), 0);
    EXPECT_LE(qAbs(window.frame.center().x() * 2 + 1 - screen.width()), 1)
        << window.frame.x() << "+" << window.frame.width();
    const auto collapsed = drawn();
    ASSERT_TRUE(collapsed.has_value());
    EXPECT_EQ(collapsed->top(), 0);
    EXPECT_LE(qAbs(window.frame.x() + collapsed->center().x() - screen.width() / 2), 1)
        << "the drawn notch is centred as well";

    desktop.moveTo(notchCentre());
    ASSERT_TRUE(opens()) << "resting on the notch opens the panel";
    const auto open = drawn();
    ASSERT_TRUE(open.has_value());
    EXPECT_GT(open->width(), collapsed->width());

    desktop.moveTo(onPanel());
    pumpFor(500);
    EXPECT_TRUE(isOpen()) << "the pointer on the open panel keeps it open";
    desktop.moveTo(away());
    EXPECT_TRUE(closes()) << "leaving the panel closes it";
    EXPECT_TRUE(app->isRunning());
}

TEST_F(AppX11, AUserPastSetupMeetsNoWelcomeWindow) {
    launch(false);
    // The welcome window would open welcomeDelay after the start; allow it several times that.
    const int wait = int(AppDelegate::welcomeDelay * 1000) * 4;
    EXPECT_FALSE(pumpUntil([&] { return viewableWindows() > 1; }, wait))
        << "a window besides the notch opened: the sandbox's settings were not read";
    EXPECT_EQ(viewableWindows(), 1);
}

TEST_F(AppX11, ArrowKeysTurnThePagesOfThePanelUnderThePointer) {
    launch();
    desktop.moveTo(notchCentre());
    ASSERT_TRUE(opens());
    desktop.moveTo(onPanel());
    ASSERT_TRUE(showsPage(0)) << "opens on the first page, not " << shownPage().value_or(-1);

    desktop.key(rightKey);
    EXPECT_TRUE(showsPage(1)) << "Right shows the next page, not " << shownPage().value_or(-1);
    desktop.key(leftKey);
    EXPECT_TRUE(showsPage(0)) << "Left turns back, not to " << shownPage().value_or(-1);
    EXPECT_TRUE(isOpen());
}

TEST_F(AppX11, TrayMenuOffersThePanelItsPagesAndTheApplicationItems) {
    launch();
    const auto menu = trayMenu();
    ASSERT_TRUE(menu) << "the tray icon never registered\n" << app->output().toStdString();
    const auto entries = menu->entries();
    ASSERT_TRUE(entries.has_value()) << menu->error().toStdString();

    QStringList shown;
    for (const MenuEntry& entry : *entries) {
        if (entry.visible && !entry.separator) {
            shown.append(entry.label);
        }
    }
    // Notification access is asked for only where the mirror lacks it.
    shown.removeAll(QStringLiteral("Включить уведомления…"));
    QStringList expected{QStringLiteral("Показать панель")};
    for (NotchPage page : OptionTraits<NotchPage>::cases) {
        expected.append(title(page)); // every module is on by default
    }
    expected << QStringLiteral("Экран ожидания") << QStringLiteral("Настройки…")
             << QStringLiteral("Настройка и разрешения…") << QStringLiteral("О программе")
             << QStringLiteral("Выйти");
    EXPECT_EQ(shown, expected) << "no update check without a feed";
}

TEST_F(AppX11, TrayMenuOpensThePanelAndEachPage) {
    launch();
    const auto menu = trayMenu();
    ASSERT_TRUE(menu) << "the tray icon never registered\n" << app->output().toStdString();
    const auto place = [](NotchPage page) {
        return int(std::find(std::begin(OptionTraits<NotchPage>::cases),
                             std::end(OptionTraits<NotchPage>::cases), page) -
                   std::begin(OptionTraits<NotchPage>::cases));
    };

    click(*menu, QStringLiteral("Показать панель"));
    ASSERT_TRUE(opens());
    EXPECT_TRUE(showsPage(0));
    pumpFor(500);
    EXPECT_TRUE(isOpen()) << "opened from the menu, the panel stays without the pointer";
    click(*menu, QStringLiteral("Показать панель"));
    ASSERT_TRUE(closes()) << "the item toggles the panel";

    click(*menu, title(NotchPage::calendar));
    ASSERT_TRUE(opens()) << "a page item opens the closed panel";
    EXPECT_TRUE(showsPage(place(NotchPage::calendar)))
        << "on its page, not " << shownPage().value_or(-1);
    for (NotchPage page : {NotchPage::notes, NotchPage::player}) {
        click(*menu, title(page));
        EXPECT_TRUE(showsPage(place(page)))
            << rawValue(page).toStdString() << ": the open panel switches to the item's page, not "
            << shownPage().value_or(-1);
    }
    EXPECT_TRUE(isOpen());
}

TEST_F(AppX11, QuitFromTheTrayMenuEndsTheProgramCleanly) {
    launch();
    const auto menu = trayMenu();
    ASSERT_TRUE(menu) << "the tray icon never registered\n" << app->output().toStdString();
    click(*menu, QStringLiteral("Выйти"));
    expectCleanExit();
}

TEST_F(AppX11, TerminationSignalEndsTheProgramCleanly) {
    launch();
    app->signal(SIGTERM);
    expectCleanExit();
}

TEST_F(AppX11, SecondStartShowsThePanelOfTheFirstAndLeaves) {
    launch();
    AppProcess second(app->environment());
    ASSERT_TRUE(second.start()) << second.error().toStdString();
    ASSERT_TRUE(second.waitForExit(10000)) << "a second start leaves promptly";
    EXPECT_TRUE(second.exitedNormally());
    EXPECT_EQ(second.exitCode(), 0) << second.output().toStdString();
    EXPECT_TRUE(opens()) << "the first instance shows its panel";
    EXPECT_TRUE(app->isRunning());
    for (const XDesktop::Window& other : desktop.windowsOf(second.pid())) {
        EXPECT_FALSE(other.viewable) << "the second start showed a window";
    }
}

TEST_F(AppX11, WithoutATrayTheProgramKeepsWorking) {
    launch(false);
    desktop.moveTo(notchCentre());
    EXPECT_TRUE(opens()) << "hover still opens the panel";
    desktop.moveTo(away());
    EXPECT_TRUE(closes());
    pumpFor(1000);
    ASSERT_TRUE(app->isRunning()) << app->output().toStdString();
    EXPECT_EQ(app->output().count("Область уведомлений недоступна"), 1)
        << "the missing tray is logged once\n"
        << app->output().toStdString();
    app->signal(SIGTERM);
    expectCleanExit();
}

// A desktop without a tray still reaches the menu: the right button on the collapsed notch or
// the open panel opens it, Escape closes it, and its items work.
TEST_F(AppX11, WithoutATrayTheNotchsRightButtonOpensTheMenu) {
    launch(false);
    const auto menu = [&]() -> std::optional<XDesktop::Window> {
        for (const XDesktop::Window& one : desktop.windowsOf(app->pid())) {
            if (one.viewable && one.id != window.id) {
                return one;
            }
        }
        return std::nullopt;
    };
    // A menu takes the keyboard just after it shows; Escape is pressed once it has it, as a
    // user sees the menu before pressing. On a busy machine a key sent in between goes to the
    // panel's own Escape instead.
    const auto menuHasTheKeys = [&] { return menu().has_value() && desktop.keyboardHeld(); };
    // As long as the walk gives a menu on a busy machine.
    constexpr int menuTimeout = 20000;
    desktop.moveTo(notchCentre());
    desktop.click(3);
    ASSERT_TRUE(pumpUntil(menuHasTheKeys, menuTimeout)) << app->output().toStdString();
    desktop.key(escapeKey);
    ASSERT_TRUE(pumpUntil([&] { return !menu().has_value(); }, menuTimeout))
        << "Escape closes the menu";
    // At once again, while the panel starts to open under the resting pointer.
    desktop.click(3);
    ASSERT_TRUE(pumpUntil(menuHasTheKeys, menuTimeout)) << "the menu opens again";
    desktop.key(escapeKey);
    ASSERT_TRUE(pumpUntil([&] { return !menu().has_value(); }, menuTimeout));

    // The pointer rests on the notch: the panel opens, and its right button opens the menu too.
    ASSERT_TRUE(opens());
    desktop.moveTo(onPanel());
    pumpFor(300);
    desktop.click(3);
    ASSERT_TRUE(pumpUntil([&] { return menu().has_value(); }));
    const XDesktop::Window shown = *menu();
    std::optional<AppMenuRows> rows;
    ASSERT_TRUE(pumpUntil([&] {
        rows = AppMenuRows::read(
            desktop.grabWindow(shown.id, QRect(QPoint(0, 0), shown.frame.size())));
        return rows.has_value();
    })) << "the menu never showed its three separators";
    desktop.moveTo(shown.frame.topLeft() + QPoint(shown.frame.width() / 3, rows->settings));
    pumpFor(300);
    desktop.click();
    EXPECT_TRUE(pumpUntil([&] {
        const auto settings = menu();
        return settings && settings->frame.width() >= 620 && settings->frame.height() >= 420;
    })) << "its settings item opens the settings window";
    EXPECT_TRUE(app->isRunning()) << app->output().toStdString();
}

} // namespace
