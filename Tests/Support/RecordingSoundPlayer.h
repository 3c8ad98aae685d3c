/*
 * Hands a NotificationSoundPlayer a factory whose Sounds append their name to `played` each time
 * they play, so a test reads back which sounds played and in what order.
 */
#pragma once

#include "NotchCore/Notifications/NotificationSoundPlayer.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <utility>

namespace quillmere::test {

// A sound player whose sounds only write down their names when they play.
class RecordingSoundPlayer {
public:
    NotificationSoundPlayer player{
        [this](const QString& name) { return std::make_unique<Sound>(played, name); },
        [] { return true; }};
    QStringList played;

private:
    class Sound final : public NotificationSoundPlayer::Sound {
    public:
        // Keeps a reference to the owner's list, so a Sound must not outlive its
        // RecordingSoundPlayer.
        Sound(QStringList& log, QString name) : log_(log), name_(std::move(name)) {}
        bool isPlaying() const override { return false; }
        void stop() override {}
        void play() override { log_.append(name_); }

    private:
        QStringList& log_;
        QString name_;
    };
};

} // namespace quillmere::test
