/*
 * Runs a fake MPRIS media player on its own D-Bus connection, for tests of code that talks to
 * players. The two adaptors hang off `home_`, which is moved to `thread_`, so D-Bus calls are
 * answered on that thread while the test thread changes the player's state. Both threads meet only
 * through `lock_`, which guards the status, metadata, position, shuffle flag and the log of calls
 * received.
 */
#include "TestMprisPlayer.h"

#include <QMetaObject>
#include <QMutexLocker>

namespace quillmere::test {

// The connection name carries `name` because `connectToBus` returns an existing connection when
// the name is already taken, so two players need two different names.
TestMprisPlayer::TestMprisPlayer(const QString& address, const QString& name,
                                 const QString& identity)
    : connection_(QDBusConnection::connectToBus(address, "test-player-" + name)),
      connectionName_("test-player-" + name), identity_(identity) {
    thread_.start();
    home_ = new QObject;
    // The adaptors are made children of `home_` before the move, so they move to `thread_` along
    // with it.
    new MprisRootAdaptor(home_, this);
    new MprisPlayerAdaptor(home_, this);
    home_->moveToThread(&thread_);
    // Each step runs only if the one before it succeeded, so `registered_` is false when the bus
    // is unreachable, the path is taken or the service name is owned.
    registered_ = connection_.isConnected() &&
                  connection_.registerObject(QStringLiteral("/org/mpris/MediaPlayer2"), home_,
                                             QDBusConnection::ExportAdaptors) &&
                  connection_.registerService("org.mpris.MediaPlayer2." + name);
}

// The object is dropped from the bus first, so no call can reach an adaptor that is being deleted.
// `home_` is then deleted on its own thread, and the blocking connection waits for that to finish.
// The destructor must therefore not run on `thread_`, or it deadlocks.
TestMprisPlayer::~TestMprisPlayer() {
    connection_.unregisterObject(QStringLiteral("/org/mpris/MediaPlayer2"));
    QDBusConnection::disconnectFromBus(connectionName_);
    QObject* home = home_;
    QMetaObject::invokeMethod(
        home, [home] { delete home; }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

void TestMprisPlayer::setStatus(const QString& status) {
    QMutexLocker guard(&lock_);
    status_ = status;
}

void TestMprisPlayer::setMetadata(const QVariantMap& metadata) {
    QMutexLocker guard(&lock_);
    metadata_ = metadata;
}

void TestMprisPlayer::setPosition(qlonglong microseconds) {
    QMutexLocker guard(&lock_);
    position_ = microseconds;
}

QStringList TestMprisPlayer::calls() const {
    QMutexLocker guard(&lock_);
    return calls_;
}

QString TestMprisPlayer::status() const {
    QMutexLocker guard(&lock_);
    return status_;
}

QVariantMap TestMprisPlayer::metadata() const {
    QMutexLocker guard(&lock_);
    return metadata_;
}

qlonglong TestMprisPlayer::position() const {
    QMutexLocker guard(&lock_);
    return position_;
}

bool TestMprisPlayer::shuffle() const {
    QMutexLocker guard(&lock_);
    return shuffle_;
}

void TestMprisPlayer::setShuffle(bool on) {
    QMutexLocker guard(&lock_);
    shuffle_ = on;
    // The write is logged under the same lock, so `calls()` never sees the new value without its
    // entry.
    calls_ << QStringLiteral("Shuffle=") + (on ? "true" : "false");
}

void TestMprisPlayer::record(const QString& call) {
    QMutexLocker guard(&lock_);
    calls_ << call;
}

} // namespace quillmere::test
