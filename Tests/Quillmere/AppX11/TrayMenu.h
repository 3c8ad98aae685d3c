#pragma once

// The tray icon's menu as the tray reads it: the item's Menu object, walked and clicked through
// the dbusmenu interface, as a panel applet does.
#include <QDBusConnection>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace quillmere::test {

struct MenuEntry {
    int id = 0;
    QString label;
    bool visible = true;
    bool separator = false;
};

class TrayMenu {
public:
    // `item` is the bus name the tray icon registered with.
    TrayMenu(const QString& busAddress, const QString& item);
    ~TrayMenu();
    TrayMenu(const TrayMenu&) = delete;
    TrayMenu& operator=(const TrayMenu&) = delete;

    // The object path of the item's menu; empty with the reason in `error()` when unreadable.
    QString menuPath();
    // The menu's top-level entries in order; nullopt when the layout could not be read.
    std::optional<QList<MenuEntry>> entries();
    // The first visible entry with that label.
    std::optional<int> idOf(const QString& label);
    // Sends the click without waiting for the answer: the program may quit on it.
    bool click(int id);

    const QString& error() const { return error_; }

private:
    QString connectionName_;
    QDBusConnection connection_;
    QString item_;
    QString menuPath_;
    QString error_;
};

} // namespace quillmere::test
