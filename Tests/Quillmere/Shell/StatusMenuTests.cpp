#include "QtPrinters.h"

#include "NotchCore/Settings/OptionTraits.h"
#include "Quillmere/SettingsActionsFactory.h"
#include "Quillmere/StatusMenu.h"
#include "Quillmere/Updates.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

// The titles of the menu's visible entries, separators as "-".
QStringList visibleEntries(const QMenu& menu) {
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
    StatusMenuTest() {
        actions.togglePanel = [this] { log << QStringLiteral("panel"); };
        actions.openPage = [this](NotchPage page) { log << rawValue(page); };
        actions.quit = [this] { log << QStringLiteral("quit"); };
    }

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
    menu->refreshPages({});
    EXPECT_EQ(visibleEntries(*menu->menu()),
              (QStringList{"Показать панель", "-", "-", "Экран ожидания", "Настройки…",
                           "Настройка и разрешения…", "-", "О программе", "Выйти"}))
        << "no update item without an updater; the rest stays with every page off";

    menu->refreshPages({NotchPage::calendar, NotchPage::notes});
    const QStringList entries = visibleEntries(*menu->menu());
    EXPECT_EQ(entries.mid(2, 2),
              (QStringList{title(NotchPage::calendar), title(NotchPage::notes)}));
}

TEST_F(StatusMenuTest, ItemsRunTheirActions) {
    menu = std::make_unique<StatusMenu>(actions);
    find(QStringLiteral("Показать панель"))->trigger();
    menu->pageItems().at(static_cast<int>(NotchPage::tools))->trigger();
    find(QStringLiteral("Выйти"))->trigger();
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
    Updates updates;
    ASSERT_FALSE(updates.isRunning());
    SettingsActions shell;
    shell.checkForUpdates = [] {};
    shell.automaticUpdates = SettingsActions::Binding{[] { return true; }, [](bool) {}};
    shell.openSetup = [] {};
    const SettingsActions actions = SettingsActionsFactory::make(shell, updates);
    EXPECT_FALSE(actions.checkForUpdates);
    EXPECT_FALSE(actions.automaticUpdates);
    EXPECT_TRUE(actions.openSetup);
}

// Drawing the symbols waits until the menu can be seen; they are there when it opens.
TEST_F(StatusMenuTest, SymbolsAreDrawnWhenTheMenuFirstOpens) {
    menu = std::make_unique<StatusMenu>(actions);
    ASSERT_FALSE(menu->pageItems().isEmpty());
    EXPECT_TRUE(menu->accessItem()->icon().isNull());
    for (QAction* item : menu->pageItems()) {
        EXPECT_TRUE(item->icon().isNull()) << item->text().toStdString();
    }

    emit menu->menu()->aboutToShow();
    EXPECT_FALSE(menu->accessItem()->icon().isNull());
    for (QAction* item : menu->pageItems()) {
        EXPECT_FALSE(item->icon().isNull()) << item->text().toStdString();
    }
}

TEST(StatusMenuTray, WithoutATrayTheMenuStillWorks) {
    // The offscreen platform has no tray.
    StatusMenu menu({});
    EXPECT_FALSE(menu.installTrayIcon());
    EXPECT_FALSE(menu.installTrayIcon());
    EXPECT_EQ(menu.trayIcon(), nullptr);
    EXPECT_FALSE(menu.menu()->actions().isEmpty());
}

} // namespace
