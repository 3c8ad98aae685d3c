/*
 * Checks the status menu: which entries show for the enabled pages, and that each item calls the
 * matching callback from the Actions given at construction. It also checks that the access and
 * update items appear only when asked, and that icons are drawn at first opening and redrawn in
 * the text colour when the palette changes. The menu must work without a tray, and
 * SettingsActionsFactory must drop the update actions when Updates is not running.
 */
#include "QtPrinters.h"

#include "NotchCore/Settings/OptionTraits.h"
#include "Quillmere/SettingsActionsFactory.h"
#include "Quillmere/StatusMenu.h"
#include "Quillmere/Updates.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QMenu>

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

// The titles of the menu's visible entries, separators as "-".
QStringList visibleEntries(const QMenu& menu) {
    // Hidden actions are skipped, so entries switched off by refreshPages or setAccessItemShown
    // vanish from the list. Separators become "-" so their positions can be compared.
    QStringList out;
    for (QAction* action : menu.actions()) {
        if (action->isVisible()) {
            out << (action->isSeparator() ? QStringLiteral("-") : action->text());
        }
    }
    return out;
}

class StatusMenuTest : public ::testing::Test {
protected:
    // Every callback appends to log, so log keeps the order in which items were triggered. About
    // and update checks are left unset.
    StatusMenuTest() {
        actions.togglePanel = [this] { log << QStringLiteral("panel"); };
        actions.openPage = [this](NotchPage page) { log << rawValue(page); };
        actions.quit = [this] { log << QStringLiteral("quit"); };
    }

    // Searches only the menu's top-level actions, by exact text, and returns nullptr when none
    // matches.
    QAction* find(const QString& title) const {
        for (QAction* action : menu->menu()->actions()) {
            if (action->text() == title) {
                return action;
            }
        }
        return nullptr;
    }

    StatusMenu::Actions actions;
    QStringList log;
    std::unique_ptr<StatusMenu> menu;
};

TEST_F(StatusMenuTest, PageItemsFollowTheEnabledPages) {
    menu = std::make_unique<StatusMenu>(actions);
    // With no pages enabled, no page entry is visible, so the two separators around the page block
    // end up side by side.
    menu->refreshPages({});
    EXPECT_EQ(visibleEntries(*menu->menu()),
              (QStringList{"Показать панель", "-", "-", "Экран ожидания", "Настройки…",
                           "Настройка и разрешения…", "-", "О программе", "Выйти"}))
        << "no update item without an updater; the rest stays with every page off";

    menu->refreshPages({NotchPage::calendar, NotchPage::notes});
    const QStringList entries = visibleEntries(*menu->menu());
    // mid(2, 2) skips the panel item and the first separator, so the enabled pages must follow
    // directly, calendar before notes.
    EXPECT_EQ(entries.mid(2, 2),
              (QStringList{title(NotchPage::calendar), title(NotchPage::notes)}));
}

TEST_F(StatusMenuTest, ItemsRunTheirActions) {
    menu = std::make_unique<StatusMenu>(actions);
    find(QStringLiteral("Показать панель"))->trigger();
    // The page item is taken by the page's enum value cast to int, which relies on pageItems
    // holding one item per page in enum order.
    menu->pageItems().at(static_cast<int>(NotchPage::tools))->trigger();
    find(QStringLiteral("Выйти"))->trigger();
    // About has no callback here, so triggering it must neither fail nor add to log.
    find(QStringLiteral("О программе"))->trigger(); // unset: nothing happens
    EXPECT_EQ(log, (QStringList{"panel", rawValue(NotchPage::tools), "quit"}));
}

TEST_F(StatusMenuTest, AccessItemShowsOnlyWhenAsked) {
    menu = std::make_unique<StatusMenu>(actions);
    EXPECT_FALSE(menu->accessItem()->isVisible());
    menu->setAccessItemShown(true);
    EXPECT_TRUE(menu->accessItem()->isVisible());
    menu->setAccessItemShown(false);
    EXPECT_FALSE(menu->accessItem()->isVisible());
}

TEST_F(StatusMenuTest, UpdateItemOnlyWithAnUpdater) {
    actions.checkForUpdates = [this] { log << QStringLiteral("updates"); };
    menu = std::make_unique<StatusMenu>(actions);
    EXPECT_NE(find(QStringLiteral("Проверить обновления…")), nullptr);
}

TEST(SettingsActions, NoUpdateActionsWithoutAnUpdater) {
    // A default-built Updates is not running, which the factory must treat as having no updater.
    Updates updates;
    ASSERT_FALSE(updates.isRunning());
    SettingsActions shell;
    shell.checkForUpdates = [] {};
    shell.automaticUpdates = SettingsActions::Binding{[] { return true; }, [](bool) {}};
    shell.openSetup = [] {};
    // The factory must clear both update entries even though shell sets them, and must keep
    // openSetup.
    const SettingsActions actions = SettingsActionsFactory::make(shell, updates);
    EXPECT_FALSE(actions.checkForUpdates);
    EXPECT_FALSE(actions.automaticUpdates);
    EXPECT_TRUE(actions.openSetup);
}

// Drawing the symbols waits until the menu can be seen; they are there when it opens.
TEST_F(StatusMenuTest, SymbolsAreDrawnWhenTheMenuFirstOpens) {
    menu = std::make_unique<StatusMenu>(actions);
    ASSERT_FALSE(menu->pageItems().isEmpty());
    // Until the first aboutToShow, every icon is still null.
    EXPECT_TRUE(menu->accessItem()->icon().isNull());
    for (QAction* item : menu->pageItems()) {
        EXPECT_TRUE(item->icon().isNull()) << item->text().toStdString();
    }

    // Emitting the signal by hand starts the drawing without putting the menu on screen.
    emit menu->menu()->aboutToShow();
    EXPECT_FALSE(menu->accessItem()->icon().isNull());
    for (QAction* item : menu->pageItems()) {
        EXPECT_FALSE(item->icon().isNull()) << item->text().toStdString();
    }
}

// The average colour of an icon's drawn pixels, weighted by their cover.
QColor inkOf(const QIcon& icon) {
    // Converting to ARGB32 makes pixelColor return unpremultiplied channels. Weighting by alpha
    // means transparent pixels count for nothing. For example, white at alpha 0.5 with black at
    // alpha 1 gives 0.5 / 1.5 ≈ 0.33 per channel.
    const QImage image =
        icon.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
    double red = 0, green = 0, blue = 0, cover = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            red += pixel.redF() * pixel.alphaF();
            green += pixel.greenF() * pixel.alphaF();
            blue += pixel.blueF() * pixel.alphaF();
            cover += pixel.alphaF();
        }
    }
    // A fully transparent icon yields an invalid colour, which the caller's ASSERT catches.
    return cover > 0 ? QColor::fromRgbF(red / cover, green / cover, blue / cover) : QColor();
}

// The symbols take the menu's text colour again when the look changes, in either direction.
TEST_F(StatusMenuTest, SymbolsFollowAChangeOfLook) {
    // The palette is saved here and set back at the end, so later tests see the look they started
    // with.
    const QPalette before = QGuiApplication::palette();
    const auto lookWithText = [](const QColor& text, const QColor& window) {
        QPalette palette = QGuiApplication::palette();
        palette.setColor(QPalette::WindowText, text);
        palette.setColor(QPalette::Window, window);
        QApplication::setPalette(palette);
    };
    const QColor light(0xf5, 0xf5, 0xf7);
    const QColor dark(0x1c, 0x1c, 0x1e);
    // Starting from white on dark makes the first step, black on light, a real change. The second
    // step goes back, so both directions are covered.
    lookWithText(Qt::white, dark);
    menu = std::make_unique<StatusMenu>(actions);
    // Draws the icons directly, without waiting for aboutToShow.
    menu->paintIcons();
    for (const auto& [text, window] :
         {std::pair{QColor(Qt::black), light}, std::pair{QColor(Qt::white), dark}}) {
        lookWithText(text, window);
        // Lets the palette-change events reach the menu before any icon is read.
        QCoreApplication::processEvents();
        for (QAction* item : menu->pageItems()) {
            const QColor ink = inkOf(item->icon());
            ASSERT_TRUE(ink.isValid()) << item->text().toStdString();
            // White text has lightness 1 and black has 0, so a 0.1 tolerance still tells them
            // apart while allowing antialiased edges.
            EXPECT_NEAR(ink.lightnessF(), text.lightnessF(), 0.1) << item->text().toStdString();
        }
        EXPECT_NEAR(inkOf(menu->accessItem()->icon()).lightnessF(), text.lightnessF(), 0.1);
    }
    QApplication::setPalette(before);
}

TEST(StatusMenuTray, WithoutATrayTheMenuStillWorks) {
    // The offscreen platform has no tray.
    StatusMenu menu({});
    // A second attempt must also fail cleanly and leave no icon behind; trayIcon stays null.
    EXPECT_FALSE(menu.installTrayIcon());
    EXPECT_FALSE(menu.installTrayIcon());
    EXPECT_EQ(menu.trayIcon(), nullptr);
    EXPECT_FALSE(menu.menu()->actions().isEmpty());
}

} // namespace
