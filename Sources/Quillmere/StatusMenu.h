#pragma once

#include "NotchCore/State/NotchPage.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QAction;
class QKeySequence;
class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace quillmere {

class TrayHostWatcher;

// The application's menu: the panel, its pages, the standby screen, the settings, the welcome
// window, the update check, the about box and quit. Built once; afterwards only the page items
// and the notification-access item show or hide. The tray icon opens it, and so does the notch
// (right button, Menu key), which is the only way to it on a desktop without a tray.
class StatusMenu final : public QObject {
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> togglePanel;
        std::function<void(NotchPage)> openPage;
        std::function<void()> openFullDiskAccess;
        std::function<void()> showStandby;
        std::function<void()> openSettings;
        std::function<void()> openSetup;
        // Unset: no updater runs, so the menu offers no update check.
        std::function<void()> checkForUpdates;
        std::function<void()> about;
        std::function<void()> quit;
    };

    explicit StatusMenu(Actions actions, QObject* parent = nullptr);
    ~StatusMenu() override;

    QMenu* menu() const { return menu_.get(); }
    QAction* accessItem() const { return accessItem_; }
    const QList<QAction*>& pageItems() const { return pageItems_; }

    // Shows the page items of the enabled pages only.
    void refreshPages(const QList<NotchPage>& enabled);
    // The notification mirror waits for access.
    void setAccessItemShown(bool shown);

    // Opens the menu at a point on screen, as the notch's context menu.
    void popup(const QPoint& at);

    // The items with keys of their own (settings, quit), whose keys work wherever the program has
    // the keyboard: in its windows, over its open menu and, by the navigator, over the open panel.
    const QList<QAction*>& keyedItems() const { return keyedItems_; }
    // A popup menu's items hear no keys: they are lent to `window`, which is always shown (the
    // notch's), as keys of the whole program.
    void lendKeysTo(QWidget* window);

    // Puts the icon into the desktop's tray; false (logged once) where there is no tray yet, and
    // the icon then comes by itself when a tray appears. False too while the tray's watcher has
    // not answered yet: the icon comes with its answer, without waiting for it here.
    bool installTrayIcon();
    QSystemTrayIcon* trayIcon() const;
    // Gives the items their symbols, in the menu's text colour and again whenever that changes.
    // Runs by itself with the tray icon or the first opening.
    void paintIcons();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void drawIcons();
    QAction* add(const QString& title, const std::function<void()>& action);
    QAction* addKeyed(const QString& title, const std::function<void()>& action,
                      const QKeySequence& keys);

    Actions actions_;
    std::unique_ptr<QMenu> menu_;
    QAction* accessItem_ = nullptr;
    QList<QAction*> pageItems_;
    QList<QAction*> keyedItems_;
    QPointer<QSystemTrayIcon> tray_;
    TrayHostWatcher* hostWatcher_ = nullptr;
    bool reportedNoTray_ = false;
    bool iconsPainted_ = false;
};

} // namespace quillmere
