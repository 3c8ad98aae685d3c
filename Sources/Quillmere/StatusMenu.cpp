#include "Quillmere/StatusMenu.h"

#include "NotchCore/Support/L10n.h"
#include "NotchCore/Support/Log.h"
#include "NotchUI/Design/SymbolIcon.h"
#include "Quillmere/TrayHostWatcher.h"

#include <QAction>
#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

namespace quillmere {

namespace {

QIcon symbolIcon(const QString& name, const QColor& color) {
    const QImage image = SymbolIcon::image(name, 16, color, qApp->devicePixelRatio());
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

// Runs a copy, so that an action which replaces the record is not destroyed while it runs.
void run(const std::function<void()>& action) {
    if (action) {
        const auto copy = action;
        copy();
    }
}

} // namespace

StatusMenu::StatusMenu(Actions actions, QObject* parent)
    : QObject(parent), actions_(std::move(actions)), menu_(std::make_unique<QMenu>()) {
    add(L10n::text(QStringLiteral("menu.panel"), QStringLiteral("Показать панель")),
        actions_.togglePanel);
    accessItem_ = add(L10n::text(QStringLiteral("menu.enableNotifications"),
                                 QStringLiteral("Включить уведомления…")),
                      actions_.openFullDiskAccess);
    accessItem_->setVisible(false);
    menu_->addSeparator();

    for (NotchPage page : OptionTraits<NotchPage>::cases) {
        QAction* item = menu_->addAction(title(page));
        item->setData(id(page));
        connect(item, &QAction::triggered, this, [this, page] {
            if (actions_.openPage) {
                const auto open = actions_.openPage;
                open(page);
            }
        });
        pageItems_.append(item);
    }
    menu_->addSeparator();

    add(L10n::text(QStringLiteral("menu.standby"), QStringLiteral("Экран ожидания")),
        actions_.showStandby);
    addKeyed(L10n::text(QStringLiteral("menu.settings"), QStringLiteral("Настройки…")),
             actions_.openSettings, QKeySequence(Qt::CTRL | Qt::Key_Comma));
    add(L10n::text(QStringLiteral("menu.setup"), QStringLiteral("Настройка и разрешения…")),
        actions_.openSetup);
    menu_->addSeparator();
    if (actions_.checkForUpdates) {
        add(L10n::text(QStringLiteral("menu.updates"), QStringLiteral("Проверить обновления…")),
            actions_.checkForUpdates);
    }
    add(L10n::text(QStringLiteral("menu.about"), QStringLiteral("О программе")), actions_.about);
    addKeyed(L10n::text(QStringLiteral("menu.quit"), QStringLiteral("Выйти")), actions_.quit,
             QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Drawing the symbols costs more than the rest of the menu: it waits until the menu can be
    // seen, that is until the tray icon is there or the menu opens.
    connect(menu_.get(), &QMenu::aboutToShow, this, &StatusMenu::paintIcons);
}

void StatusMenu::paintIcons() {
    if (iconsPainted_) {
        return;
    }
    iconsPainted_ = true;
    drawIcons();
    // The symbols are drawn in the menu's text colour: a change of look draws them again.
    menu_->installEventFilter(this);
}

void StatusMenu::drawIcons() {
    const QColor ink = menu_->palette().color(QPalette::WindowText);
    accessItem_->setIcon(symbolIcon(QStringLiteral("exclamationmark.triangle"), ink));
    for (QAction* item : pageItems_) {
        bool ok = false;
        if (const auto page = notchPage(item->data().toInt(&ok)); ok && page) {
            item->setIcon(symbolIcon(symbol(*page), ink));
        }
    }
}

bool StatusMenu::eventFilter(QObject* watched, QEvent* event) {
    if (watched == menu_.get() && event->type() == QEvent::PaletteChange) {
        drawIcons();
    }
    return QObject::eventFilter(watched, event);
}

StatusMenu::~StatusMenu() {
    menu_->removeEventFilter(this);
    if (tray_) {
        tray_->hide();
        delete tray_;
    }
}

QAction* StatusMenu::add(const QString& title, const std::function<void()>& action) {
    QAction* item = menu_->addAction(title);
    connect(item, &QAction::triggered, this, [action] { run(action); });
    return item;
}

QAction* StatusMenu::addKeyed(const QString& title, const std::function<void()>& action,
                              const QKeySequence& keys) {
    QAction* item = menu_->addAction(title);
    item->setShortcut(keys);
    item->setShortcutContext(Qt::ApplicationShortcut);
    // A key pressed while the menu is open chooses the item as a click would: the menu goes.
    connect(item, &QAction::triggered, this, [this, action] {
        menu_->hide();
        run(action);
    });
    keyedItems_.append(item);
    return item;
}

void StatusMenu::lendKeysTo(QWidget* window) {
    if (window) {
        window->addActions(keyedItems_);
    }
}

void StatusMenu::refreshPages(const QList<NotchPage>& enabled) {
    for (QAction* item : pageItems_) {
        bool ok = false;
        const auto page = notchPage(item->data().toInt(&ok));
        if (ok && page) {
            item->setVisible(enabled.contains(*page));
        }
    }
}

void StatusMenu::setAccessItemShown(bool shown) {
    accessItem_->setVisible(shown);
}

void StatusMenu::popup(const QPoint& at) {
    menu_->popup(at);
}

QSystemTrayIcon* StatusMenu::trayIcon() const {
    return tray_.data();
}

bool StatusMenu::installTrayIcon() {
    if (tray_) {
        return true;
    }
    // Qt asks the bus for a tray once per run and keeps a "no": it is asked only once a tray is
    // known to be there, and a tray that turns up later brings the icon then.
    if (!hostWatcher_) {
        hostWatcher_ = new TrayHostWatcher(QDBusConnection::sessionBus(), this);
        connect(hostWatcher_, &TrayHostWatcher::appeared, this, [this] {
            // Said only of a tray that was said to be missing.
            if (!tray_ && installTrayIcon() && reportedNoTray_) {
                qCInfo(Log::app()) << "Область уведомлений появилась: значок показан";
            }
        });
    }
    if (!hostWatcher_->isPresent() && hostWatcher_->isAsking()) {
        // The watcher's answer comes as appeared(), and with it the icon or the word that it
        // cannot be shown.
        return false;
    }
    if (!hostWatcher_->isPresent() || !QSystemTrayIcon::isSystemTrayAvailable()) {
        if (!reportedNoTray_) {
            reportedNoTray_ = true;
            qCWarning(Log::app())
                << "Область уведомлений недоступна: значок появится вместе с ней, а пока меню "
                   "открывается правой кнопкой на вырезе";
        }
        return false;
    }
    paintIcons();
    tray_ = new QSystemTrayIcon(this);
    QIcon icon = symbolIcon(QStringLiteral("rectangle.topthird.inset.filled"), Qt::white);
    icon.setIsMask(true);
    tray_->setIcon(icon);
    tray_->setToolTip(QStringLiteral("Quillmere"));
    tray_->setContextMenu(menu_.get());
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        // A plain click shows the menu too, as a menu-bar item would.
        if (r == QSystemTrayIcon::Trigger && tray_) {
            menu_->popup(tray_->geometry().bottomLeft());
        }
    });
    tray_->show();
    return true;
}

} // namespace quillmere
