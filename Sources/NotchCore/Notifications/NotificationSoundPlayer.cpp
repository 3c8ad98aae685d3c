#include "NotchCore/Notifications/NotificationSoundPlayer.h"

#include "NotchCore/Support/ApplicationLifetime.h"
#include "NotchCore/Support/BundleResources.h"
#include "NotchCore/Support/Log.h"

#include <QCoreApplication>
#include <QFile>

#include <dlfcn.h>

namespace quillmere {

namespace {

// What plays when the sound module is missing: nothing.
class SilentSound final : public NotificationSoundPlayer::Sound {
public:
    bool isPlaying() const override { return false; }
    void stop() override {}
    void play() override {}
};

// Opens the module by its full path and finds its factory; nullptr, logged, when it cannot.
// The module stays loaded for the life of the process: its sounds live as long as the player.
NotificationSoundPlayer::ModuleFactory openModule(const std::optional<QString>& path) {
    if (!path) {
        qCWarning(Log::notifications()).noquote()
            << "Модуль звука" << NotificationSoundPlayer::moduleFile
            << "не найден; звуки не играют";
        return nullptr;
    }
    void* handle = dlopen(QFile::encodeName(*path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        qCWarning(Log::notifications()).noquote()
            << "Модуль звука не загружен; звуки не играют:" << QString::fromLocal8Bit(dlerror());
        return nullptr;
    }
    void* factory = dlsym(handle, NotificationSoundPlayer::moduleFactory);
    if (factory == nullptr) {
        qCWarning(Log::notifications()).noquote()
            << "В модуле звука нет функции" << NotificationSoundPlayer::moduleFactory
            << "— звуки не играют:" << *path;
        dlclose(handle);
        return nullptr;
    }
    return reinterpret_cast<NotificationSoundPlayer::ModuleFactory>(factory);
}

} // namespace

NotificationSoundPlayer::NotificationSoundPlayer(Loader loader, std::function<bool()> isApplication)
    : loader_(std::move(loader)), isApplication_(std::move(isApplication)) {}

NotificationSoundPlayer::Loader
NotificationSoundPlayer::moduleLoader(std::function<std::optional<QString>()> locate) {
    struct Module {
        std::function<std::optional<QString>()> locate;
        bool opened = false;
        ModuleFactory create = nullptr;
    };
    auto module = std::make_shared<Module>();
    module->locate = std::move(locate);
    return [module](const QString& name) -> std::unique_ptr<Sound> {
        const QString path = QStringLiteral(":/Sounds/") + name.toLower() + QStringLiteral(".wav");
        if (!QFile::exists(path)) {
            return nullptr;
        }
        if (!module->opened) {
            module->opened = true;
            module->create = openModule(module->locate ? module->locate() : std::nullopt);
        }
        Sound* sound = module->create ? module->create(path.toUtf8().constData()) : nullptr;
        if (sound == nullptr) {
            return std::make_unique<SilentSound>();
        }
        return std::unique_ptr<Sound>(sound);
    };
}

NotificationSoundPlayer& NotificationSoundPlayer::shared() {
    // Its sounds hold the sound server connection: they go with the application, so that the
    // connection and its thread end before exit() runs the libraries' destructors.
    static NotificationSoundPlayer* player = nullptr;
    return ApplicationLifetime::own(player, [] {
        return new NotificationSoundPlayer(
            moduleLoader([] { return BundleResources::library(moduleFile); }),
            [] { return QCoreApplication::applicationName() == QLatin1String("Quillmere"); });
    });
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
