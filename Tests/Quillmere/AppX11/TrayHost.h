#pragma once

// The desktop's tray, as far as a tray icon sees it: the status-notifier watcher on a session
// bus. It answers on a thread of its own, so the test may block while the program registers.
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>

namespace quillmere::test {

class TrayHost final : public QObject {
    Q_OBJECT
public:
    explicit TrayHost(const QString& busAddress);
    ~TrayHost() override;

    // Whether the watcher's name and object are ours on the bus.
    bool isRegistered() const { return registered_; }
    // The items that registered, as bus names to call them by.
    QStringList items() const;

    // A tray that hangs: asked whether a host shows items, the watcher answers only after
    // release() (its thread waits, as a hung panel's would). Whether it has been asked while held.
    void hold();
    void release();
    bool askedWhileHeld() const;

    // For the adaptor, on the host's thread.
    void addItem(const QString& service);
    void waitWhileHeld();

private:
    QThread thread_;
    QObject* home_ = nullptr; // lives on thread_; the adaptor hangs off it
    QString connectionName_;
    QDBusConnection connection_;
    bool registered_ = false;
    mutable QMutex lock_;
    QStringList items_;
    QWaitCondition released_;
    bool held_ = false;
    bool askedWhileHeld_ = false;
};

class StatusNotifierWatcherAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
public:
    StatusNotifierWatcherAdaptor(QObject* home, TrayHost* host)
        : QDBusAbstractAdaptor(home), host_(host) {}

    QStringList registeredItems() const { return host_->items(); }
    bool isHostRegistered() const {
        host_->waitWhileHeld();
        return true;
    }
    int protocolVersion() const { return 0; }

public slots:
    // An item names its bus name, or only an object path on the caller's connection.
    void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message) {
        const QString name = service.startsWith(QLatin1Char('/')) ? message.service() : service;
        host_->addItem(name);
        emit StatusNotifierItemRegistered(name);
    }
    void RegisterStatusNotifierHost(const QString&) { emit StatusNotifierHostRegistered(); }

signals:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();
    void StatusNotifierHostUnregistered();

private:
    TrayHost* host_;
};

} // namespace quillmere::test
