/*
 * Serves a status-notifier watcher on a private bus connection. Its adaptor hangs off an object
 * moved onto a thread of its own, so bus calls are answered there and not on the test's thread.
 * The adaptor records item names through addItem. Asked whether a host is registered, it blocks in
 * waitWhileHeld until release. All shared state sits behind one mutex.
 */
#include "TrayHost.h"

#include <QMetaObject>
#include <QMutexLocker>

namespace quillmere::test {

namespace {

const QString watcherName = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");

} // namespace

TrayHost::TrayHost(const QString& busAddress)
    : connectionName_(QStringLiteral("test-tray-host")),
      connection_(QDBusConnection::connectToBus(busAddress, connectionName_)) {
    thread_.start();
    home_ = new QObject;
    new StatusNotifierWatcherAdaptor(home_, this);
    // The adaptor is created before the move, so it moves along with its parent.
    home_->moveToThread(&thread_);
    registered_ = connection_.isConnected() &&
                  connection_.registerObject(watcherPath, home_, QDBusConnection::ExportAdaptors) &&
                  connection_.registerService(watcherName);
}

TrayHost::~TrayHost() {
    // Wakes any property read still blocked in waitWhileHeld. Without this, the blocking delete
    // below would wait on a thread that never returns.
    release();
    connection_.unregisterService(watcherName);
    connection_.unregisterObject(watcherPath);
    QDBusConnection::disconnectFromBus(connectionName_);
    QObject* home = home_;
    // The object lives on thread_, so it is deleted there. Blocking ensures it is gone before the
    // thread quits.
    QMetaObject::invokeMethod(
        home, [home] { delete home; }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

QStringList TrayHost::items() const {
    QMutexLocker guard(&lock_);
    return items_;
}

void TrayHost::addItem(const QString& service) {
    QMutexLocker guard(&lock_);
    if (!items_.contains(service)) {
        items_.append(service);
    }
}

void TrayHost::hold() {
    QMutexLocker guard(&lock_);
    held_ = true;
    askedWhileHeld_ = false;
}

void TrayHost::release() {
    QMutexLocker guard(&lock_);
    held_ = false;
    released_.wakeAll();
}

bool TrayHost::askedWhileHeld() const {
    QMutexLocker guard(&lock_);
    return askedWhileHeld_;
}

void TrayHost::waitWhileHeld() {
    QMutexLocker guard(&lock_);
    if (held_) {
        askedWhileHeld_ = true;
    }
    // A loop rather than one wait, so a spurious wakeup cannot let the answer out while still
    // held.
    while (held_) {
        released_.wait(&lock_);
    }
}

} // namespace quillmere::test
