#pragma once

// A small MPRIS media player on a private session bus. It answers on a thread of its own, so
// code under test may call it synchronously from the main thread.
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QMutex>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QVariantMap>

#include <memory>

#include "PrivateBus.h"

namespace quillmere::test {

class TestMprisPlayer : public QObject {
    Q_OBJECT
public:
    // Registers org.mpris.MediaPlayer2.<name> on the bus at `address`; `identity` is the name
    // the player gives itself (empty: none).
    TestMprisPlayer(const QString& address, const QString& name, const QString& identity);
    ~TestMprisPlayer() override;

    bool isRegistered() const { return registered_; }

    // The player's state; safe to set from the test's thread.
    void setStatus(const QString& status);
    void setMetadata(const QVariantMap& metadata);
    void setPosition(qlonglong microseconds);
    // Method calls and property writes received, e.g. "Next" or "Shuffle=true".
    QStringList calls() const;

    // For the adaptors, on the player's thread.
    QString identity() const { return identity_; }
    QString status() const;
    QVariantMap metadata() const;
    qlonglong position() const;
    bool shuffle() const;
    void setShuffle(bool on);
    void record(const QString& call);

private:
    QThread thread_;
    QObject* home_ = nullptr; // lives on thread_; the adaptors hang off it
    QDBusConnection connection_;
    QString connectionName_;
    QString identity_;
    bool registered_ = false;
    mutable QMutex lock_;
    QString status_ = QStringLiteral("Playing");
    QVariantMap metadata_;
    qlonglong position_ = 0;
    bool shuffle_ = false;
    QStringList calls_;
};

class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(QString Identity READ identity)
public:
    MprisRootAdaptor(QObject* home, TestMprisPlayer* player)
        : QDBusAbstractAdaptor(home), player_(player) {}
    QString identity() const { return player_->identity(); }

private:
    TestMprisPlayer* player_;
};

class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double Rate READ rate)
    Q_PROPERTY(bool Shuffle READ shuffle WRITE setShuffle)
public:
    MprisPlayerAdaptor(QObject* home, TestMprisPlayer* player)
        : QDBusAbstractAdaptor(home), player_(player) {}

    QString playbackStatus() const { return player_->status(); }
    QVariantMap metadata() const { return player_->metadata(); }
    qlonglong position() const { return player_->position(); }
    double rate() const { return 1.0; }
    bool shuffle() const { return player_->shuffle(); }
    void setShuffle(bool on) { player_->setShuffle(on); }

public slots:
    void PlayPause() { player_->record(QStringLiteral("PlayPause")); }
    void Next() { player_->record(QStringLiteral("Next")); }
    void Previous() { player_->record(QStringLiteral("Previous")); }
    void Seek(qlonglong offset) { player_->record("Seek " + QString::number(offset)); }
    void SetPosition(const QDBusObjectPath& track, qlonglong position) {
        player_->record("SetPosition " + track.path() + ' ' + QString::number(position));
    }

private:
    TestMprisPlayer* player_;
};

} // namespace quillmere::test
