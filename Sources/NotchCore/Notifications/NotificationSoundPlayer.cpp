#include "NotchCore/Notifications/NotificationSoundPlayer.h"

#include "NotchCore/Support/Log.h"

#include <QCoreApplication>
#include <QFile>
#include <QSoundEffect>
#include <QUrl>

namespace quillmere {

namespace {

// A sound compiled into the program: ":/Sounds/<name in lower case>.wav".
class EmbeddedSound final : public NotificationSoundPlayer::Sound {
public:
    explicit EmbeddedSound(const QString& path) {
        effect_.setSource(QUrl(QStringLiteral("qrc") + path));
    }
    bool isPlaying() const override { return effect_.isPlaying(); }
    void stop() override { effect_.stop(); }
    void play() override { effect_.play(); }

private:
    QSoundEffect effect_;
};

std::unique_ptr<NotificationSoundPlayer::Sound> loadEmbedded(const QString& name) {
    const QString path = QStringLiteral(":/Sounds/") + name.toLower() + QStringLiteral(".wav");
    if (!QFile::exists(path)) {
        return nullptr;
    }
    return std::make_unique<EmbeddedSound>(path);
}

} // namespace

NotificationSoundPlayer::NotificationSoundPlayer(Loader loader, std::function<bool()> isApplication)
    : loader_(std::move(loader)), isApplication_(std::move(isApplication)) {}

NotificationSoundPlayer& NotificationSoundPlayer::shared() {
    static NotificationSoundPlayer player(loadEmbedded, [] {
        return QCoreApplication::applicationName() == QLatin1String("Quillmere");
    });
    return player;
}

void NotificationSoundPlayer::play(NotificationSound sound) {
    if (!isApplication_ || !isApplication_()) {
        return;
    }
    const auto name = systemName(sound);
    if (!name) {
        return;
    }
    if (const auto cached = cache_.value(*name)) {
        if (cached->isPlaying()) {
            cached->stop();
        }
        cached->play();
        return;
    }
    std::shared_ptr<Sound> loaded = loader_ ? loader_(*name) : nullptr;
    if (!loaded) {
        // Nothing is kept, so the next call looks again.
        qCCritical(Log::notifications()).noquote() << "Системного звука нет:" << *name;
        return;
    }
    cache_.insert(*name, loaded);
    loaded->play();
}

} // namespace quillmere
