#pragma once

#include "NotchCore/Support/Scheduler.h"
#include "NotchCore/System/AudioHardware.h"

#include <QObject>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>

struct pa_threaded_mainloop;
struct pa_context;

namespace quillmere {

class FolderWatcher;
class InotifyHub;
struct PulseLibrary;

// The sound server's sinks over libpulse (PulseAudio, or PipeWire's pulse server). The server is
// followed on libpulse's own thread; every sink and the default sink's name are mirrored onto the
// main thread, where all reads answer from the mirror. A device is a sink, named by its
// description; its identifier is the sink's index plus one, as 0 means "no device" and the
// server counts its sinks from 0. A server counts as available once its sinks and its default
// output are mirrored: whoever hears it arrive reads the whole list, never the empty one of a
// connection whose first replies are still on their way. Never starts a server of its own. While
// no server answers (none at start, or the one followed went away) it tries again, 1 s after the
// failure and then twice as long each time up to four minutes, so an absent server costs an idle
// program almost no wake-ups. The server's sockets are watched meanwhile: one that appears is
// tried at once, so a server that returns after a long outage is not waited for until the next
// retry; where the system refuses that watch (said once in the log) the tries stop growing apart
// at `unwatchedRetryDelay` instead, and the watch is tried again once the tries have waited
// `watchRetryInterval` since. A server that comes back is followed with a fresh mirror, whose
// identifiers are the new server's (listeners of the old devices hear nothing more; the default
// output's listeners hear it go and come back).
class PulseAudioHardware final : public AudioHardware {
public:
    static constexpr double firstRetryDelay = 1;
    static constexpr double longestRetryDelay = 240;
    static constexpr double unwatchedRetryDelay = 60;
    static constexpr double watchRetryInterval = 60;

    // `server`: the server to reach (a libpulse server string); empty: the usual one.
    explicit PulseAudioHardware(const QString& server = QString());
    // Through `library`; none: as when libpulse is missing, no server is ever reached.
    PulseAudioHardware(const QString& server, const PulseLibrary* library);
    // Retries go through `scheduler`, the sockets are watched through `inotify` (none: not
    // watched, until `followSockets`); both must outlive this object.
    PulseAudioHardware(const QString& server, const PulseLibrary* library, Scheduler& scheduler,
                       InotifyHub* inotify = nullptr);
    ~PulseAudioHardware() override;
    PulseAudioHardware(const PulseAudioHardware&) = delete;
    // The usual server's follower that the program's parts share while any of them holds it: one
    // connection, one libpulse thread and one mirror instead of one each. Its sockets are watched
    // through the first `inotify` any of them gives.
    static std::shared_ptr<PulseAudioHardware> live(InotifyHub* inotify = nullptr);
    // Watches the server's sockets through `inotify` from now on, unless they are already.
    void followSockets(InotifyHub& inotify);
    PulseAudioHardware& operator=(const PulseAudioHardware&) = delete;

    bool isAvailable() const override { return available_; }
    std::vector<Device> devices() const override;
    std::optional<DeviceID> defaultOutput() const override;
    int setDefaultOutput(DeviceID device) override;
    std::optional<QString> name(DeviceID device) const override;

    bool hasVolume(DeviceID device, Control control) const override;
    bool isVolumeSettable(DeviceID device, Control control) const override;
    std::optional<float> volume(DeviceID device, Control control) const override;
    bool setVolume(DeviceID device, Control control, float level) override;

    bool hasMute(DeviceID device) const override;
    std::optional<bool> mute(DeviceID device) const override;
    int setMute(DeviceID device, bool muted) override;

    Registration addDefaultOutputListener(std::function<void()> listener) override;
    Registration addDeviceListener(DeviceID device, std::function<void()> listener) override;
    void removeListener(ListenerID id) override;

    // The transport code of a sink from its properties: the bus it sits on, its device class and
    // the name of its active port.
    static std::uint32_t transport(const QString& bus, const QString& deviceClass,
                                   const QString& portName);

    // The local sockets that libpulse would try for `server` (a server string); for an empty one,
    // those of `variable` (PULSE_SERVER), else the user's runtime folder's and the system's.
    static QStringList socketPaths(const QString& server, const QString& variable,
                                   const QString& runtimeFolder);

    static DeviceID deviceID(std::uint32_t sinkIndex) { return sinkIndex + 1; }
    static std::uint32_t sinkIndex(DeviceID device) { return device - 1; }

    // One sink as the mirror keeps it.
    struct Sink {
        DeviceID id = 0;
        QByteArray serverName;
        QString description;
        std::vector<std::uint32_t> volumes; // per channel, in the server's units
        bool muted = false;
        std::uint32_t transport = 0;
    };
    // What libpulse's thread reaches.
    struct Shared;

private:
    struct Listener {
        std::optional<DeviceID> device; // none: the default output
        std::shared_ptr<std::function<void()>> work;
    };

    void connect();
    void dropContext();
    void connected(std::uint64_t generation);
    void connectionFailed(std::uint64_t generation, bool wasReady, int error);
    void scheduleRetry();
    void watchSockets();
    void socketsChanged();

    void upsert(const Sink& sink);
    void remove(DeviceID id);
    void setDefaultName(const QByteArray& name);
    void lost();
    void settleDefault();
    void fire(std::optional<DeviceID> device);
    const Sink* sink(DeviceID device) const;
    bool writeVolumes(const Sink& sink, const std::vector<std::uint32_t>& volumes);

    QObject receiver_; // main-thread target of the mirror's updates
    Scheduler& scheduler_;
    QByteArray server_;
    std::unique_ptr<Shared> shared_;
    ScheduledTask retry_;
    std::unique_ptr<FolderWatcher> socketWatcher_;
    QStringList sockets_;
    bool socketsRefused_ = false;    // the system refused their watch; said once in the log
    double waitedSinceWatchTry_ = 0; // seconds of retry delays since the refused watch was tried
    double retryDelay_ = firstRetryDelay;
    std::map<DeviceID, Sink> sinks_;
    QByteArray defaultName_;
    std::optional<DeviceID> defaultOutput_;
    bool available_ = false;
    std::map<ListenerID, Listener> listeners_;
    ListenerID nextListener_ = 1;
};

} // namespace quillmere
