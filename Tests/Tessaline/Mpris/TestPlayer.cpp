/*
 * Connects a TestPlayer to the given bus, exports it, and carries its property writes and change
 * announcements. The constructor opens a connection under a per-player name and exports the object
 * at /org/mpris/MediaPlayer2 with its slots, properties and child name adaptor. Only after that
 * does it claim org.mpris.MediaPlayer2.<name>. Shuffle and LoopStatus writes are logged into
 * calls, and announce sends PropertiesChanged with whatever map it is given.
 */
#include "TestPlayer.h"

#include <QDBusMessage>

namespace quillmere::test {

// The connection name must differ between players, because connectToBus reuses an open connection
// with the same name; two players would then share one bus connection.
TestPlayer::TestPlayer(const QString& address, const QString& name)
    : name_(new TestPlayerName(this)),
      connection_(QDBusConnection::connectToBus(address, "player-" + name)),
      connectionName_("player-" + name) {
    // The && chain stops at the first failed step, so a failed export never claims the service
    // name.
    registered_ = connection_.isConnected() &&
                  connection_.registerObject("/org/mpris/MediaPlayer2", this,
                                             QDBusConnection::ExportAllSlots |
                                                 QDBusConnection::ExportAllProperties |
                                                 QDBusConnection::ExportAdaptors) &&
                  connection_.registerService("org.mpris.MediaPlayer2." + name);
}

// Unregistering and closing the named connection drops the service name from the bus, which
// listeners see as the player leaving.
TestPlayer::~TestPlayer() {
    connection_.unregisterObject("/org/mpris/MediaPlayer2");
    QDBusConnection::disconnectFromBus(connectionName_);
}

void TestPlayer::setShuffle(bool on) {
    shuffle_ = on;
    // Logged in the form the command test expects, for example "Shuffle=true".
    calls << QStringLiteral("Shuffle=") + (on ? "true" : "false");
}

void TestPlayer::setLoopStatus(const QString& status) {
    loop_ = status;
    calls << "LoopStatus=" + status;
}

void TestPlayer::announce(const QVariantMap& changed) {
    QDBusMessage signal = QDBusMessage::createSignal(
        "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties", "PropertiesChanged");
    // The body follows the Properties signal signature: the interface name, the changed values,
    // and an empty list of invalidated names.
    signal << QStringLiteral("org.mpris.MediaPlayer2.Player") << changed << QStringList();
    connection_.send(signal);
}

} // namespace quillmere::test
