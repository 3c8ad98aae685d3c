/*
 * Publishes an MPRIS player with fixed answers on a D-Bus connection so that another process can
 * read it during a test. The constructor opens a connection named "bus-player" to the given bus
 * address. It then attaches a BusPlayerRoot adaptor for the root interface and exports itself for
 * the player interface at /org/mpris/MediaPlayer2. Last, it claims a well-known service name and
 * records in registered_ whether both steps worked. Every Player property returns a constant
 * except Metadata, which hands back what the constructor received. The destructor undoes the
 * export and drops the connection by the same name.
 */
#pragma once

// A minimal MPRIS player for the end-to-end page test: it lives on the main thread, so the test
// keeps the event loop running while the bridge process reads it.
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QVariantMap>

namespace quillmere::test {

// The root interface, where the player names itself.
class BusPlayerRoot : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(QString Identity READ identity)

public:
    // Parented to the player, so Qt deletes the adaptor with it, and ExportAdaptors publishes it
    // at the player's path.
    explicit BusPlayerRoot(QObject* player) : QDBusAbstractAdaptor(player) {}
    QString identity() const { return QStringLiteral("Радио у окна"); }
};

// Carries the Player interface itself, so ExportAllProperties serves these Q_PROPERTYs directly
// rather than through an adaptor.
class BusPlayer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double Rate READ rate)

public:
    BusPlayer(const QString& address, QVariantMap metadata)
        : connection_(QDBusConnection::connectToBus(address, QStringLiteral("bus-player"))),
          metadata_(std::move(metadata)) {
        // Must exist before registerObject, because ExportAdaptors only exports adaptors already
        // attached to the object.
        new BusPlayerRoot(this);
        // With && the service name is requested only after the object registered, so isRegistered
        // is false if either step fails.
        registered_ =
            connection_.registerObject(QStringLiteral("/org/mpris/MediaPlayer2"), this,
                                       QDBusConnection::ExportAllProperties |
                                           QDBusConnection::ExportAllSlots |
                                           QDBusConnection::ExportAdaptors) &&
            connection_.registerService(QStringLiteral("org.mpris.MediaPlayer2.pagetest"));
    }
    ~BusPlayer() override {
        connection_.unregisterObject(QStringLiteral("/org/mpris/MediaPlayer2"));
        // Disconnects by name, since connection_ is only a handle to the named connection opened
        // in the constructor.
        QDBusConnection::disconnectFromBus(QStringLiteral("bus-player"));
    }

    bool isRegistered() const { return registered_; }
    QString playbackStatus() const { return QStringLiteral("Playing"); }
    QVariantMap metadata() const { return metadata_; }
    // MPRIS reports Position in microseconds, so this is 42 seconds.
    qlonglong position() const { return 42000000; }
    double rate() const { return 1.0; }

private:
    QDBusConnection connection_;
    QVariantMap metadata_;
    bool registered_ = false;
};

} // namespace quillmere::test
