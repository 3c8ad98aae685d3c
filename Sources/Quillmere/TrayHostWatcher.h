#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QDBusPendingCallWatcher;
class QDBusServiceWatcher;

namespace quillmere {

class X11SelectionOwnerWatcher;

// Tells when the desktop's tray turns up while the program runs: the status-notifier watcher
// on the session bus (with a host behind it), or an owner of the X screen's system-tray
// selection. At login the panel often starts after the programs that start with the session.
//
// The watcher is asked whether a host shows its items without waiting: at the start, when its name
// appears and when a host registers. Until its first answer (or failure) the watcher is being
// asked; a watcher that does not answer in time is asked again, 1 s after and twice as long each
// time up to a minute.
class TrayHostWatcher final : public QObject {
    Q_OBJECT

public:
    // `timeoutMs` bounds each question to the watcher.
    explicit TrayHostWatcher(QDBusConnection bus, QObject* parent = nullptr,
                             int timeoutMs = askTimeoutMs);
    ~TrayHostWatcher() override;

    // Whether a tray is known to be there now, one way or the other.
    bool isPresent() const;
    // The status-notifier watcher is on the bus and said it has a host to show its items.
    bool hasNotifierHost() const { return notifierHost_; }
    // The X screen's system-tray selection has an owner.
    bool hasXTray() const { return xTray_; }
    // The watcher's first answer is still awaited: a tray may be there.
    bool isAsking() const { return !answered_; }

    static constexpr int askTimeoutMs = 5000;
    static constexpr int firstRetryMs = 1000;
    static constexpr int lastRetryMs = 60000;

signals:
    // A tray may have appeared: the watcher's first answer came, a host is there now, or the
    // selection got an owner.
    void appeared();

private slots:
    void onHostRegistered();

private:
    void ask();
    void onAnswer(QDBusPendingCallWatcher* call);
    void onXTrayChanged(bool owned);

    QDBusConnection bus_;
    int timeoutMs_;
    QDBusServiceWatcher* names_ = nullptr;
    X11SelectionOwnerWatcher* xSelection_;
    bool xTray_ = false;
    bool notifierHost_ = false;
    bool answered_ = false;
    QPointer<QDBusPendingCallWatcher> asking_;
    QTimer retry_;
    int retryMs_ = firstRetryMs;
};

} // namespace quillmere
