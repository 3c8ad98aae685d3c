/*
 * Provides an MPRIS player that lives inside the test process. TestPlayer exports the Player
 * interface: its properties answer reads from its fields, its slots log method calls into calls,
 * and Shuffle and LoopStatus writes go through setters that log as well. TestPlayerName, created
 * as the player's child adaptor, answers the root interface's Identity and DesktopEntry. The set
 * helpers change state without any signal, so listeners learn of a change only through announce,
 * while anything that reads properties sees it at once.
 */
#pragma once

// A small MPRIS media player on the test's private session bus.
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace quillmere::test {

// The player's root interface: how it names itself.
class TestPlayerName : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)

public:
    // Parented to the player, so registering the player with ExportAdaptors exports this interface
    // too.
    explicit TestPlayerName(QObject* player) : QDBusAbstractAdaptor(player) {}

    QString identity() const { return identity_; }
    QString desktopEntry() const { return desktopEntry_; }

    // Public so setName can write these directly; both start empty.
    QString identity_;
    QString desktopEntry_;
};

class TestPlayer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double Rate READ rate)
    Q_PROPERTY(bool Shuffle READ shuffle WRITE setShuffle)
    Q_PROPERTY(QString LoopStatus READ loopStatus WRITE setLoopStatus)

public:
    // Connects to the bus at `address` under org.mpris.MediaPlayer2.<name>.
    TestPlayer(const QString& address, const QString& name);
    ~TestPlayer() override;

    // False if connecting, exporting or claiming the service name failed.
    bool isRegistered() const { return registered_; }

    QString playbackStatus() const { return status_; }
    QVariantMap metadata() const { return metadata_; }
    qlonglong position() const { return position_; }
    double rate() const { return rate_; }
    bool shuffle() const { return shuffle_; }
    void setShuffle(bool on);
    QString loopStatus() const { return loop_; }
    void setLoopStatus(const QString& status);

    // Changes only the stored value; announce the new status to notify listeners.
    void setStatus(const QString& status) { status_ = status; }
    // The root interface's Identity and DesktopEntry (empty by default).
    void setName(const QString& identity, const QString& desktopEntry) {
        name_->identity_ = identity;
        name_->desktopEntry_ = desktopEntry;
    }
    void setMetadata(const QVariantMap& metadata) { metadata_ = metadata; }
    void setPosition(qlonglong microseconds) { position_ = microseconds; }
    // Tells listeners that these properties changed (PropertiesChanged).
    void announce(const QVariantMap& changed);

    // The method calls and property writes received, in order, e.g. "Next" or "Shuffle=true".
    QStringList calls;

public slots:
    void Play() { calls << "Play"; }
    void Pause() { calls << "Pause"; }
    void PlayPause() { calls << "PlayPause"; }
    void Next() { calls << "Next"; }
    void Previous() { calls << "Previous"; }
    void Stop() { calls << "Stop"; }
    // `offset` is a relative move, in microseconds.
    void Seek(qlonglong offset) { calls << "Seek " + QString::number(offset); }
    // `position` is absolute, in microseconds, and applies to the track whose id is given.
    void SetPosition(const QDBusObjectPath& track, qlonglong position) {
        calls << "SetPosition " + track.path() + ' ' + QString::number(position);
    }

private:
    TestPlayerName* name_;
    QDBusConnection connection_;
    QString connectionName_;
    bool registered_ = false;
    // A new player reads as playing without any setStatus call.
    QString status_ = "Playing";
    QVariantMap metadata_;
    qlonglong position_ = 0;
    // There is no setter, so Rate always reads 1.0.
    double rate_ = 1.0;
    bool shuffle_ = false;
    // The starting point of the repeat cycle that the command test steps through.
    QString loop_ = "None";
};

} // namespace quillmere::test
