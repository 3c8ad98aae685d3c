#pragma once

// The real program on the walk's world of private services, met through the X display: what the
// walk's tests share. A test's fixture derives from it and may set more before the start.
#include "AppMenuRows.h"
#include "AppProcess.h"
#include "ExpectedOutput.h"
#include "PageDots.h"
#include "Pump.h"
#include "WalkWorld.h"
#include "WindowManager.h"
#include "XDesktop.h"

#include "NotchCore/State/NotchPage.h"

#include <QDir>
#include <QImage>
#include <QPoint>
#include <QRect>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

namespace quillmere::test {

class WalkFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs an X display";
        if (managed()) {
            manager = std::make_unique<WindowManager>();
            ASSERT_TRUE(manager->isRunning()) << manager->error().toStdString();
        }
        ASSERT_TRUE(desktop.isConnected());
        ASSERT_TRUE(world.error().isEmpty()) << world.error().toStdString();
        desktop.moveTo(away());
        app = std::make_unique<AppProcess>(world.sessionBus().address());
        world.furnish(*app);
        app->setVariable(QStringLiteral("QT_MESSAGE_PATTERN"),
                         QString::fromLatin1(ExpectedOutput::pattern));
        configure(*app);
        ASSERT_TRUE(app->start()) << app->error().toStdString();
    }
    // How long a menu or window may take to come or go: generous, the machine may be busy.
    static constexpr int menuTimeout = 20000;

    void TearDown() override {
        // The program first, so that a window manager does not outlive the test either way.
        app.reset();
        manager.reset();
    }
    // Settings and variables of a fixture's own, before the program starts.
    virtual void configure(AppProcess&) {}
    // Whether the program runs under a real window manager (openbox) rather than on a bare
    // display.
    virtual bool managed() const { return false; }

    QPoint notchCentre() const { return {desktop.screenSize().width() / 2, 16}; }
    QPoint away() const {
        return {desktop.screenSize().width() / 2, desktop.screenSize().height() - 100};
    }

    // The notch's window: once found, by its id, since a menu may open at the top edge too.
    std::optional<XDesktop::Window> notchWindow() {
        for (const XDesktop::Window& one : desktop.windowsOf(app->pid())) {
            const bool notch = notchId != XCB_NONE
                                   ? one.id == notchId
                                   : one.frame.top() == 0 && one.frame.height() < 700;
            if (one.viewable && notch) {
                return one;
            }
        }
        return std::nullopt;
    }
    // Where the notch window draws now, on screen.
    std::optional<QRect> notchOnScreen() {
        const auto window = notchWindow();
        if (!window) {
            return std::nullopt;
        }
        const auto drawn = desktop.drawnExtents(window->id);
        if (!drawn || drawn->isEmpty()) {
            return std::nullopt;
        }
        return drawn->translated(window->frame.topLeft());
    }
    bool isOpen() {
        const auto drawn = notchOnScreen();
        return drawn && drawn->height() >= 100;
    }
    bool isClosed() {
        const auto drawn = notchOnScreen();
        return drawn && drawn->height() <= 40;
    }
    QImage notchImage() {
        const auto window = notchWindow();
        const auto drawn = window ? desktop.drawnExtents(window->id) : std::nullopt;
        return drawn ? desktop.grabWindow(window->id, *drawn) : QImage();
    }
    // The panel's picture once two looks `still` milliseconds apart are the same; the last look
    // when they are not within `timeout` milliseconds.
    QImage stillNotchImage(int still, int timeout) {
        QImage last;
        pumpUntil(
            [&] {
                const QImage before = notchImage();
                pumpFor(still);
                last = notchImage();
                return !last.isNull() && last == before;
            },
            timeout);
        return last;
    }
    // Once the program shows its collapsed notch, opens the panel under the pointer within
    // `timeout` milliseconds.
    void openPanel(int timeout) {
        ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, startTimeout))
            << "no collapsed notch\n"
            << app->output().toStdString();
        notchId = notchWindow()->id;
        pumpFor(800);
        desktop.moveTo(notchCentre());
        ASSERT_TRUE(pumpUntil([&] { return isOpen(); }, timeout)) << "the panel does not open\n"
                                                                  << app->output().toStdString();
        desktop.moveTo(notchOnScreen()->center());
    }
    // Hovers the notch until the panel opens, then rests the pointer on it.
    void openUnderPointer(int timeout) {
        desktop.moveTo(notchCentre());
        ASSERT_TRUE(pumpUntil([&] { return isOpen(); }, timeout)) << "hover opens the panel";
        desktop.moveTo(notchOnScreen()->center());
        pumpFor(500);
    }
    // Turns the panel to `page` (`name` for the failure) by its number key. On a loaded machine
    // a key may come before the opening panel takes keys, or the panel may have closed again
    // meanwhile: it opens the panel and presses again until the page comes.
    void turnToPage(NotchPage page, const char* name, int timeout) {
        const int index = pageIndex(page);
        bool turned = false;
        for (int attempt = 0; attempt < 4 && !turned; ++attempt) {
            if (!isOpen()) {
                ASSERT_NO_FATAL_FAILURE(openUnderPointer(timeout));
            }
            desktop.key(0x31 + index);
            turned = pumpUntil([&] { return markedPage(notchImage()) == index; }, timeout / 2);
        }
        ASSERT_TRUE(turned) << "the " << name << " page does not come\n"
                            << app->output().toStdString();
    }
    // Keeps `image` as <name>.png in the folder QUILLMERE_SNAPSHOT_DIR names, for a look; without
    // that folder, nowhere.
    static void keepPicture(const QImage& image, const QString& name) {
        const QString folder = qEnvironmentVariable("QUILLMERE_SNAPSHOT_DIR");
        if (!folder.isEmpty() && !image.isNull()) {
            QDir().mkpath(folder);
            image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
        }
    }
    // Whether a chip of the open panel is the chosen one: filled with the accent, a purple.
    bool chipSelected(const QRect& chip) {
        const QImage panel = notchImage();
        if (panel.isNull()) {
            return false;
        }
        int accent = 0;
        for (int y = chip.top(); y <= chip.bottom(); ++y) {
            for (int x = chip.left(); x <= chip.right(); ++x) {
                const QRgb pixel = panel.pixel(x, y);
                accent += (qBlue(pixel) > 60 && qBlue(pixel) - qGreen(pixel) > 25) ? 1 : 0;
            }
        }
        return accent * 4 >= chip.width() * chip.height();
    }
    // A click at `point` of the open panel.
    void clickPanel(QPoint point) {
        const auto drawn = notchOnScreen();
        ASSERT_TRUE(drawn.has_value());
        desktop.moveTo(drawn->topLeft() + point);
        pumpFor(150);
        desktop.click();
    }

    // The first viewable window of the program that `match` accepts.
    std::optional<XDesktop::Window>
    windowWhere(const std::function<bool(const XDesktop::Window&)>& match) {
        for (const XDesktop::Window& one : desktop.windowsOf(app->pid())) {
            if (one.viewable && match(one)) {
                return one;
            }
        }
        return std::nullopt;
    }
    QImage imageOf(const XDesktop::Window& window) {
        return desktop.grabWindow(window.id, QRect(QPoint(0, 0), window.frame.size()));
    }

    // A window besides the notch big enough to be a menu or a window (a tooltip is not).
    std::optional<XDesktop::Window> otherWindow() {
        return windowWhere([&](const XDesktop::Window& one) {
            return one.id != notchId && one.frame.width() >= 150 && one.frame.height() >= 200;
        });
    }
    // The program's menu once it shows its rows: its window, the rows and the picture they were
    // read off.
    struct ShownMenu {
        XDesktop::Window window;
        AppMenuRows rows;
        QImage picture;
    };
    // Opens the menu with the right button where the pointer is and waits for its rows.
    void openMenu(std::optional<ShownMenu>& shown) {
        desktop.click(3);
        ASSERT_TRUE(pumpUntil([&] { return otherWindow().has_value(); }, menuTimeout)) << "no menu";
        const XDesktop::Window menu = *otherWindow();
        std::optional<AppMenuRows> rows;
        QImage picture;
        ASSERT_TRUE(pumpUntil(
            [&] {
                picture = imageOf(menu);
                rows = AppMenuRows::read(picture);
                return rows.has_value();
            },
            menuTimeout))
            << "the menu never showed its three separators";
        shown = ShownMenu{menu, *rows, picture};
    }
    // Once the program shows its collapsed notch, opens the menu on it.
    void openMenuOnNotch(std::optional<ShownMenu>& shown) {
        ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, startTimeout))
            << app->output().toStdString();
        notchId = notchWindow()->id;
        desktop.moveTo(notchCentre());
        pumpFor(300);
        openMenu(shown);
    }
    // Opens the menu with the right button where the pointer is and clicks the item `row`
    // names.
    void chooseFromMenu(int AppMenuRows::*row) {
        std::optional<ShownMenu> menu;
        ASSERT_NO_FATAL_FAILURE(openMenu(menu));
        const QRect frame = menu->window.frame;
        desktop.moveTo(frame.topLeft() + QPoint(frame.width() / 3, menu->rows.*row));
        pumpFor(300);
        desktop.click();
        ASSERT_TRUE(pumpUntil(
            [&] {
                const auto shown = otherWindow();
                return !shown || shown->id != menu->window.id;
            },
            menuTimeout))
            << "the menu stays";
    }

    // Where `page` stands among the pages (every module on): its number key is 1 more.
    static int pageIndex(NotchPage page) {
        const auto& pages = OptionTraits<NotchPage>::cases;
        return int(std::find(pages.begin(), pages.end(), page) - pages.begin());
    }
    // Eight steps of the wheel down over `point` of the open panel; whether the panel's picture
    // changed within `timeout` milliseconds.
    bool wheelDownChangesPanel(QPoint point, int timeout) {
        const QImage before = notchImage();
        const auto drawn = notchOnScreen();
        if (!drawn) {
            return false;
        }
        desktop.moveTo(drawn->topLeft() + point);
        pumpFor(300);
        for (int step = 0; step < 8; ++step) {
            desktop.click(5);
            pumpFor(80);
        }
        return pumpUntil([&] { return notchImage() != before; }, timeout);
    }

    XDesktop desktop;
    WalkWorld world;
    std::unique_ptr<WindowManager> manager;
    std::unique_ptr<AppProcess> app;
    ExpectedOutput output;
    xcb_window_t notchId = XCB_NONE;
};

} // namespace quillmere::test
