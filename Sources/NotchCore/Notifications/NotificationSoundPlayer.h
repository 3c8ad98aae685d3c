#pragma once

#include "NotchCore/Notifications/NotificationSound.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quillmere {

// Plays a notification sound. Loaded sounds are kept for the life of the player; playing a sound
// that still rings restarts it instead of ringing a second copy. Main thread only.
class NotificationSoundPlayer {
public:
    // One loaded sound.
    class Sound {
    public:
        virtual ~Sound() = default;
        virtual bool isPlaying() const = 0;
        virtual void stop() = 0;
        virtual void play() = 0;
    };

    // Finds the sound of a name; nullptr when there is none.
    using Loader = std::function<std::unique_ptr<Sound>(const QString& name)>;

    // `isApplication` answers whether this process is the application itself; a test runner
    // or another host plays nothing.
    NotificationSoundPlayer(Loader loader, std::function<bool()> isApplication);

    // The sound module: playback on the sound server in a library of its own, so that the program
    // starts without it. Its one export makes the sound of a resource path (":/Sounds/pop.wav", an
    // uncompressed WAV file), owned by the caller; nullptr when it cannot.
    static constexpr char moduleFile[] = "libQuillmereSound.so";
    static constexpr char moduleFactory[] = "quillmere_sound_create";
    using ModuleFactory = Sound* (*)(const char* resourcePath);

    // The application's own sounds (":/Sounds/<name in lower case>.wav"), played through the sound
    // module, whose path `locate` gives when the first sound is loaded. A module that cannot be
    // opened is logged once; every sound is then silent.
    static Loader moduleLoader(std::function<std::optional<QString>()> locate);

    // The process's player, over the application's own sounds and the bundle's sound module;
    // made on first use and deleted with the application object.
    static NotificationSoundPlayer& shared();

    // Returns at once; the sound plays on.
    void play(NotificationSound sound);

private:
    Loader loader_;
    std::function<bool()> isApplication_;
    QHash<QString, std::shared_ptr<Sound>> cache_;
};

} // namespace quillmere
