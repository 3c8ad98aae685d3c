#pragma once

#include <QDBusConnection>
#include <QObject>

class QDBusServiceWatcher;

namespace quillmere {

class X11SelectionOwnerWatcher;

// Tells when the desktop's tray turns up while the program runs: the status-notifier watcher
// on the session bus (with a host behind it), or an owner of the X screen's system-tray
// selection. At login the panel often starts after the programs that start with the session.
class TrayHostWatcher final : public QObject {
    Q_OBJECT

public:
    explicit TrayHostWatcher(QDBusConnection bus, QObject* parent = nullptr);
    ~TrayHostWatcher() override;

    // Whether a tray is there now, one way or the other.
    bool isPresent() const;
    // The status-notifier watcher is on the bus and has a host to show its items.
    bool hasNotifierHost() const;
    // The X screen's system-tray selection has an owner.
    bool hasXTray() const { return xTray_; }

signals:
    // A tray may have appeared: a watcher took its name, a host registered with it, or the
    // selection got an owner.
    void appeared();

private slots:
    void onHostRegistered();

private:
    void onXTrayChanged(bool owned);

    QDBusConnection bus_;
    QDBusServiceWatcher* names_ = nullptr;
    X11SelectionOwnerWatcher* xSelection_;
    bool xTray_ = false;
};

} // namespace quillmere
