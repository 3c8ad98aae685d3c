// The sound module (libQuillmereSound.so): the one place that uses Qt Multimedia. The program opens
// it by path on its first sound (NotificationSoundPlayer::moduleLoader), so the audio stack and
// what it pulls in (PulseAudio, codecs, Qt Network) load only when something rings.
#include "NotchCore/Notifications/NotificationSoundPlayer.h"

#include <QSoundEffect>
#include <QUrl>

#include <type_traits>

namespace {

using quillmere::NotificationSoundPlayer;

// A sound compiled into the program, played from its Qt resource.
class EmbeddedSound final : public NotificationSoundPlayer::Sound {
public:
    explicit EmbeddedSound(const QString& resourcePath) {
        effect_.setSource(QUrl(QStringLiteral("qrc") + resourcePath));
    }
    bool isPlaying() const override { return effect_.isPlaying(); }
    void stop() override { effect_.stop(); }
    void play() override { effect_.play(); }

private:
    QSoundEffect effect_;
};

} // namespace

extern "C" __attribute__((visibility("default"))) NotificationSoundPlayer::Sound*
quillmere_sound_create(const char* resourcePath) {
    if (resourcePath == nullptr || resourcePath[0] != ':') {
        return nullptr;
    }
    try {
        return new EmbeddedSound(QString::fromUtf8(resourcePath));
    } catch (...) {
        return nullptr; // nothing may leave a C function
    }
}

static_assert(
    std::is_same_v<decltype(&quillmere_sound_create), NotificationSoundPlayer::ModuleFactory>);
