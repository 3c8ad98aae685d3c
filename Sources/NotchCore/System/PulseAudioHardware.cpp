/*
 * Mirrors the PulseAudio server's sinks and default sink on the main thread, and sets volume, mute
 * and the default through libpulse's threaded main loop. The loop's thread runs the callbacks in
 * the anonymous namespace, which read sink and server info and post copies to the main thread
 * through Shared. There, upsert, remove and setDefaultName update the mirror and fire listeners.
 * Each context gets a generation number, so news of a replaced context is dropped. On failure the
 * mirror is emptied and connect is retried with a growing delay, at once when inotify sees a
 * server socket appear.
 */
#include "NotchCore/System/PulseAudioHardware.h"

#include "NotchCore/CalendarKit/InotifyFolderWatcher.h"
#include "NotchCore/Support/InotifyHub.h"
#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/QtScheduler.h"
#include "NotchCore/System/AudioOutput.h"
#include "NotchCore/System/PulseLibrary.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace quillmere {

// What libpulse's thread reaches: the loop, the context and where to post the mirror's updates.
struct PulseAudioHardware::Shared {
    const PulseLibrary* pulse = nullptr; // none: libpulse is missing, and no server is reached
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;       // replaced on the main thread, under the loop's lock
    std::uint64_t generation = 0;        // the context's number; written like `context`
    PulseAudioHardware* owner = nullptr; // set before the loop starts, then never changed
    bool ready = false;                  // under the loop's lock
    // Under the loop's lock: which of the first replies of a connection are still to come. The
    // connection is reported once they are in, so whoever hears of it reads the whole mirror.
    bool sinksListed = false;
    bool serverKnown = false;
    bool failureLogged = false; // main thread: one line per outage

    // Each runs on the main thread, unless the owner is gone by then.
    void postSink(const Sink& sink) {
        // The sink is captured by value: the work runs later, on another thread than the callback
        // that built it.
        post([this, sink] { owner->upsert(sink); });
    }
    void postRemoval(DeviceID id) {
        post([this, id] { owner->remove(id); });
    }
    void postDefaultName(const QByteArray& name) {
        post([this, name] { owner->setDefaultName(name); });
    }
    void postReady(std::uint64_t of) {
        post([this, of] { owner->connected(of); });
    }
    void postLost(std::uint64_t of, bool wasReady, int error) {
        post([this, of, wasReady, error] { owner->connectionFailed(of, wasReady, error); });
    }

private:
    template <typename Work> void post(Work work) {
        // Queued on receiver_, so the work runs in the main thread's event loop rather than on
        // libpulse's thread, which is the one calling the post methods.
        QMetaObject::invokeMethod(&owner->receiver_, std::move(work), Qt::QueuedConnection);
    }
};

namespace {

// A null list or a missing key gives an empty string.
QString property(const PulseLibrary& pa, const pa_proplist* list, const char* key) {
    const char* value = list ? pa.proplist_gets(list, key) : nullptr;
    return value ? QString::fromUtf8(value) : QString();
}

// Copies what the mirror needs out of libpulse's info, which is only lent for the duration of the
// callback.
PulseAudioHardware::Sink mirrorOf(const PulseLibrary& pa, const pa_sink_info& info) {
    PulseAudioHardware::Sink sink;
    sink.id = PulseAudioHardware::deviceID(info.index);
    sink.serverName = info.name ? QByteArray(info.name) : QByteArray();
    sink.description = info.description ? QString::fromUtf8(info.description) : QString();
    // A sink without a description is shown by its server name.
    if (sink.description.isEmpty()) {
        sink.description = QString::fromUtf8(sink.serverName);
    }
    // The channel count is capped at PA_CHANNELS_MAX, so the copy never reads past the values
    // array.
    const unsigned channels = std::min<unsigned>(info.volume.channels, PA_CHANNELS_MAX);
    sink.volumes.assign(info.volume.values, info.volume.values + channels);
    sink.muted = info.mute != 0;
    sink.transport = PulseAudioHardware::transport(
        property(pa, info.proplist, PA_PROP_DEVICE_BUS),
        property(pa, info.proplist, PA_PROP_DEVICE_CLASS),
        info.active_port && info.active_port->name ? QString::fromUtf8(info.active_port->name)
                                                   : QString());
    return sink;
}

void sinkArrived(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    // A non-zero eol marks the end of a list (negative on failure). A null info or an invalid
    // index has nothing to mirror.
    if (eol != 0 || !info || info->index == PA_INVALID_INDEX) {
        return;
    }
    auto* shared = static_cast<PulseAudioHardware::Shared*>(userdata);
    shared->postSink(mirrorOf(*shared->pulse, *info));
}

void serverArrived(pa_context*, const pa_server_info* info, void* userdata) {
    if (!info) {
        return;
    }
    auto* shared = static_cast<PulseAudioHardware::Shared*>(userdata);
    const QByteArray name =
        info->default_sink_name ? QByteArray(info->default_sink_name) : QByteArray();
    shared->postDefaultName(name);
}

// Runs on libpulse's thread for each subscribed event. A removed sink is posted at once; a new or
// changed sink is read again by index and arrives in sinkArrived; a server change reads the server
// info again for the default sink's name.
void eventArrived(pa_context* context, pa_subscription_event_type_t type, uint32_t index,
                  void* userdata) {
    auto* shared = static_cast<PulseAudioHardware::Shared*>(userdata);
    const PulseLibrary& pa = *shared->pulse;
    // The event type packs the facility and the kind of change into one value; the masks take them
    // apart.
    const unsigned facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const unsigned kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SINK) {
        if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
            shared->postRemoval(PulseAudioHardware::deviceID(index));
            return;
        }
        if (pa_operation* operation =
                pa.context_get_sink_info_by_index(context, index, sinkArrived, shared)) {
            // The reply comes through the callback, so the operation handle is released at once.
            pa.operation_unref(operation);
        }
    } else if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
        if (pa_operation* operation = pa.context_get_server_info(context, serverArrived, shared)) {
            pa.operation_unref(operation);
        }
    }
}

// Posted after the sinks and the default it announces: they reach the mirror first.
void readyIfMirrored(PulseAudioHardware::Shared& shared) {
    // The flags are set on libpulse's thread. Whichever of the two first replies comes last posts
    // the readiness, after its own data was posted, so the queue keeps the order mirror first,
    // readiness second.
    if (shared.sinksListed && shared.serverKnown) {
        shared.postReady(shared.generation);
    }
}

// List entries arrive with eol 0 and are mirrored like any other sink; the one call with eol set
// marks the list done.
void firstSinkArrived(pa_context* context, const pa_sink_info* info, int eol, void* userdata) {
    auto* shared = static_cast<PulseAudioHardware::Shared*>(userdata);
    if (eol == 0) {
        sinkArrived(context, info, eol, userdata);
        return;
    }
    shared->sinksListed = true; // the list's end, or its failure
    readyIfMirrored(*shared);
}

void firstServerArrived(pa_context* context, const pa_server_info* info, void* userdata) {
    auto* shared = static_cast<PulseAudioHardware::Shared*>(userdata);
    // The server callback comes once per request, so after handing the info on it marks the server
    // known.
    serverArrived(context, info, userdata);
    shared->serverKnown = true;
    readyIfMirrored(*shared);
}

// Runs on libpulse's thread under the loop's lock whenever the context's state changes. On READY
// it subscribes and asks for the first replies; on failure or termination it posts the loss.
// Intermediate states are ignored.
void stateChanged(pa_context* context, void* userdata) {
    auto* shared = static_cast<PulseAudioHardware::Shared*>(userdata);
    const PulseLibrary& pa = *shared->pulse;
    switch (pa.context_get_state(context)) {
    case PA_CONTEXT_READY: {
        shared->ready = true;
        // The event callback is installed before the subscription is asked for.
        pa.context_set_subscribe_callback(context, eventArrived, shared);
        const auto mask =
            pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER);
        if (pa_operation* operation = pa.context_subscribe(context, mask, nullptr, nullptr)) {
            pa.operation_unref(operation);
        }
        // A request that cannot even be sent has no reply to wait for.
        pa_operation* server = pa.context_get_server_info(context, firstServerArrived, shared);
        shared->serverKnown = server == nullptr;
        pa_operation* sinks = pa.context_get_sink_info_list(context, firstSinkArrived, shared);
        shared->sinksListed = sinks == nullptr;
        // Both replies come through their callbacks, so the handles that were sent are released
        // here.
        for (pa_operation* operation : {server, sinks}) {
            if (operation) {
                pa.operation_unref(operation);
            }
        }
        // Covers the case where neither request could be sent: both flags are then already true,
        // and readiness is posted from here.
        readyIfMirrored(*shared);
        break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED: {
        // wasReady lets connectionFailed tell a working connection that was lost from a try that
        // never got through; the two are logged differently.
        const bool wasReady = shared->ready;
        shared->ready = false;
        // The error is read here, on the loop's thread, while the context still exists.
        shared->postLost(shared->generation, wasReady, pa.context_errno(context));
        break;
    }
    default:
        break;
    }
}

// PA_VOLUME_NORM is the server's 100 % volume; levels in this class run from 0 to 1 over 0 to
// norm.
constexpr double norm = PA_VOLUME_NORM;

// Volumes above norm are clamped, so a sink boosted to 1.5 × norm reads as 1.0.
float levelOf(std::uint32_t volume) {
    return float(std::clamp(double(volume) / norm, 0.0, 1.0));
}

// NaN becomes 0 and out-of-range levels are clamped; 0.5 gives half of norm, rounded to the
// nearest step.
std::uint32_t volumeOf(float level) {
    const double clamped = std::isnan(level) ? 0.0 : std::clamp(double(level), 0.0, 1.0);
    return std::uint32_t(std::lround(clamped * norm));
}

} // namespace

PulseAudioHardware::PulseAudioHardware(const QString& server)
    : PulseAudioHardware(server, PulseLibrary::shared()) {}

PulseAudioHardware::PulseAudioHardware(const QString& server, const PulseLibrary* library)
    : PulseAudioHardware(server, library, QtScheduler::shared()) {}

// Shared's owner is set before the loop starts, as Shared requires. Without libpulse or without a
// running loop the constructor returns early: the mirror stays empty and no connection is ever
// tried.
PulseAudioHardware::PulseAudioHardware(const QString& server, const PulseLibrary* library,
                                       Scheduler& scheduler, InotifyHub* inotify)
    : scheduler_(scheduler), server_(server.toUtf8()), shared_(std::make_unique<Shared>()) {
    shared_->owner = this;
    shared_->pulse = library;
    if (!library) {
        // Nothing to reach the server with: the same empty state as an unreachable server.
        qCWarning(Log::system(), "Звуковой сервер недоступен: %s",
                  qUtf8Printable(PulseLibrary::sharedFailure().isEmpty()
                                     ? QStringLiteral("no libpulse")
                                     : PulseLibrary::sharedFailure()));
        shared_->failureLogged = true;
        return;
    }
    const PulseLibrary& pa = *library;
    shared_->loop = pa.threaded_mainloop_new();
    if (!shared_->loop) {
        qCCritical(Log::system(), "Звуковой сервер недоступен: %s", "no main loop");
        // Returns before the socket paths are worked out and before connect, so this object never
        // retries.
        return;
    }
    if (pa.threaded_mainloop_start(shared_->loop) < 0) {
        qCCritical(Log::system(), "Звуковой сервер недоступен: %s", "the loop did not start");
        pa.threaded_mainloop_free(shared_->loop);
        shared_->loop = nullptr;
        return;
    }
    // These candidate socket files are what the inotify watcher waits on while the server is away.
    sockets_ = socketPaths(QString::fromUtf8(server_), qEnvironmentVariable("PULSE_SERVER"),
                           qEnvironmentVariable("XDG_RUNTIME_DIR"));
    if (inotify) {
        followSockets(*inotify);
    }
    connect();
}

// One instance per process while any caller holds it: the weak pointer lets the last holder's
// release destroy it, and the next call builds a new one. A later caller that brings an inotify
// hub adds socket following to an instance built without one.
std::shared_ptr<PulseAudioHardware> PulseAudioHardware::live(InotifyHub* inotify) {
    static std::weak_ptr<PulseAudioHardware> current;
    std::shared_ptr<PulseAudioHardware> held = current.lock();
    if (!held) {
        held = std::make_shared<PulseAudioHardware>(QString(), PulseLibrary::shared(),
                                                    QtScheduler::shared(), inotify);
        current = held;
    } else if (inotify) {
        held->followSockets(*inotify);
    }
    return held;
}

void PulseAudioHardware::followSockets(InotifyHub& inotify) {
    // Only one watcher is ever made, and without candidate paths there is nothing to watch.
    if (socketWatcher_ || sockets_.isEmpty()) {
        return;
    }
    socketWatcher_ = std::make_unique<InotifyFolderWatcher>(inotify);
    socketWatcher_->onEntryChange = [this] { socketsChanged(); };
    // An active retry means the server is away right now, so the watch starts at once rather than
    // at the next retry.
    if (retry_.isActive()) {
        watchSockets(); // waiting for the server: from now on its sockets tell
    }
}

PulseAudioHardware::~PulseAudioHardware() {
    // Cancelling the retry and dropping the watcher first keeps either from calling connect while
    // the object is torn down.
    retry_.cancel();
    socketWatcher_.reset();
    if (!shared_->pulse || !shared_->loop) {
        return;
    }
    const PulseLibrary& pa = *shared_->pulse;
    // Joins libpulse's thread: no callback runs after this, and what they posted dies with
    // `receiver_`.
    pa.threaded_mainloop_stop(shared_->loop);
    // After the thread is joined, dropContext releases the context with no callback left to run.
    dropContext();
    pa.threaded_mainloop_free(shared_->loop);
}

// ---- Connection (main thread).

void PulseAudioHardware::connect() {
    // Called only once the library and the loop exist. Builds a fresh context under the loop's
    // lock with the application's properties and a new generation, then starts connecting; the
    // outcome comes back through stateChanged.
    const PulseLibrary& pa = *shared_->pulse;
    pa.threaded_mainloop_lock(shared_->loop);
    pa_proplist* properties = pa.proplist_new();
    pa.proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Quillmere");
    pa.proplist_sets(properties, PA_PROP_APPLICATION_ID, "com.orvak.notch");
    shared_->context = pa.context_new_with_proplist(pa.threaded_mainloop_get_api(shared_->loop),
                                                    "Quillmere", properties);
    pa.proplist_free(properties);
    // The generation grows even when no context could be made, so any news still queued for the
    // previous context is dropped from now on.
    const std::uint64_t generation = ++shared_->generation;
    if (!shared_->context) {
        pa.threaded_mainloop_unlock(shared_->loop);
        if (!shared_->failureLogged) {
            qCCritical(Log::system(), "Звуковой сервер недоступен: %s", "no context");
            shared_->failureLogged = true;
        }
        // A context that cannot be made is retried like a failed connection, without emptying the
        // mirror again.
        scheduleRetry();
        return;
    }
    // Shared outlives every context: the destructor and connectionFailed drop the context before
    // Shared can go.
    pa.context_set_state_callback(shared_->context, stateChanged, shared_.get());
    // A server that cannot be reached at all may fail the context within this call, and its state
    // callback then also posts the failure: that copy finds the context gone and is dropped.
    const int status =
        pa.context_connect(shared_->context, server_.isEmpty() ? nullptr : server_.constData(),
                           PA_CONTEXT_NOAUTOSPAWN, nullptr);
    // The error is read under the lock, before another thread can touch the context.
    const int error = status < 0 ? pa.context_errno(shared_->context) : 0;
    pa.threaded_mainloop_unlock(shared_->loop);
    if (status < 0) {
        // The failure is handled here at once; if the state callback also posted it, that copy is
        // later dropped because the context is gone.
        connectionFailed(generation, false, error);
    }
}

// After this, shared_->context is null, which connected, connectionFailed, socketsChanged and the
// writes read as no connection and no try under way.
void PulseAudioHardware::dropContext() {
    const PulseLibrary& pa = *shared_->pulse;
    pa.threaded_mainloop_lock(shared_->loop);
    if (shared_->context) {
        // Without the callbacks first, disconnecting would report the context's end from here.
        pa.context_set_state_callback(shared_->context, nullptr, nullptr);
        pa.context_set_subscribe_callback(shared_->context, nullptr, nullptr);
        pa.context_disconnect(shared_->context);
        pa.context_unref(shared_->context);
        shared_->context = nullptr;
    }
    shared_->ready = false;
    pa.threaded_mainloop_unlock(shared_->loop);
}

// Readiness of an older generation, or of a context already dropped, is ignored. A success resets
// the retry delay and, after a time unavailable, tells the default-output listeners.
void PulseAudioHardware::connected(std::uint64_t generation) {
    if (generation != shared_->generation || !shared_->context) {
        return;
    }
    if (shared_->failureLogged) {
        qCInfo(Log::system(), "Связь со звуковым сервером установлена");
    }
    shared_->failureLogged = false;
    retryDelay_ = firstRetryDelay;
    if (!available_) {
        available_ = true;
        fire(std::nullopt);
    }
}

// Handles both a try that failed and a connection that was lost: drops the context, logs, empties
// the mirror and schedules the next try.
void PulseAudioHardware::connectionFailed(std::uint64_t generation, bool wasReady, int error) {
    if (generation != shared_->generation || !shared_->context) {
        return; // an earlier context's news, or this failure was already handled
    }
    dropContext();
    if (wasReady) {
        qCWarning(Log::system(), "Связь со звуковым сервером потеряна");
    } else if (!shared_->failureLogged) {
        qCWarning(Log::system(), "Звуковой сервер недоступен: %s", shared_->pulse->strerror(error));
    }
    shared_->failureLogged = true;
    // The mirror is emptied before the retry, so readers see no devices while the server is away.
    lost();
    scheduleRetry();
}

// Each call waits the current delay and doubles the next one up to a cap, so the tries run at the
// first delay, then twice it, four times it and so on until the cap.
void PulseAudioHardware::scheduleRetry() {
    // A refusal stands for a while (the user's other programs hold what the system allows): the
    // watch is tried again once a minute.
    if (!socketsRefused_ || waitedSinceWatchTry_ >= watchRetryInterval) {
        watchSockets();
        waitedSinceWatchTry_ = 0;
    }
    // Where the sockets cannot tell of a server back, the tries stay within a minute.
    const double longest = socketsRefused_ ? unwatchedRetryDelay : longestRetryDelay;
    const double delay = std::min(retryDelay_, longest);
    // The next delay is doubled now and capped the same way.
    retryDelay_ = std::min(retryDelay_ * 2, longest);
    waitedSinceWatchTry_ += delay;
    // Cancelling first keeps at most one try pending.
    retry_.cancel();
    retry_ = scheduler_.after(delay, [this] { connect(); });
}

void PulseAudioHardware::watchSockets() {
    // At every retry: a folder missing before (the runtime folder's before the server's first
    // start) or removed since is watched once it is there. Folders watched already stay as they
    // are.
    if (!socketWatcher_) {
        return;
    }
    const bool watched = socketWatcher_->watchEntries(sockets_);
    // When the watch cannot be set up, the watcher's refusal code tells why; it is zero otherwise.
    const int refusal = watched ? 0 : socketWatcher_->refusal();
    // Warns only when the watch turns from working to refused, not at every retry.
    if (refusal != 0 && !socketsRefused_) {
        qCWarning(Log::system()).noquote()
            << QStringLiteral("Сокеты звукового сервера не отслеживаются (%1): связь пробуется "
                              "снова не реже раза в %2 с")
                   .arg(InotifyHub::refusalText(refusal))
                   .arg(unwatchedRetryDelay);
    }
    // Cleared once the watch works again, which brings back the longer cap on the delay.
    socketsRefused_ = refusal != 0;
}

// Called by the watcher on any change among the watched entries.
void PulseAudioHardware::socketsChanged() {
    if (shared_->context) {
        return; // connected, or a try is on its way
    }
    // Any one candidate socket that exists is enough; a change that only removes sockets leads to
    // nothing.
    const bool present = std::any_of(sockets_.begin(), sockets_.end(),
                                     [](const QString& path) { return QFileInfo::exists(path); });
    if (!present) {
        return;
    }
    // The socket may appear an instant before the server listens on it: a try that fails then
    // comes again after the first delay, not after the grown one.
    retryDelay_ = firstRetryDelay;
    // The pending retry is cancelled so connect does not run twice.
    retry_.cancel();
    connect();
}

// An explicit server wins over PULSE_SERVER. Without either, the runtime folder's pulse/native
// comes first, then the system-wide socket. For "{abc}unix:/run/p/native tcp:host" the machine
// prefix and "unix:" are cut, giving "/run/p/native", and the TCP entry is skipped.
QStringList PulseAudioHardware::socketPaths(const QString& server, const QString& variable,
                                            const QString& runtimeFolder) {
    const QString chosen = server.trimmed().isEmpty() ? variable.trimmed() : server.trimmed();
    QStringList paths;
    if (chosen.isEmpty()) {
        if (!runtimeFolder.isEmpty()) {
            paths << runtimeFolder + QStringLiteral("/pulse/native");
        }
        paths << QStringLiteral("/var/run/pulse/native");
        return paths;
    }
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    for (QString entry : chosen.split(spaces, Qt::SkipEmptyParts)) {
        // "{machine}address": a server meant for one machine only.
        if (entry.startsWith(QLatin1Char('{'))) {
            const qsizetype end = entry.indexOf(QLatin1Char('}'));
            // A "{" without a closing "}" empties the entry, so it adds nothing.
            entry = end < 0 ? QString() : entry.mid(end + 1);
        }
        if (entry.startsWith(QLatin1String("unix:"))) {
            entry = entry.mid(5);
        }
        // Only absolute paths name socket files; a path listed twice is added once.
        if (entry.startsWith(QLatin1Char('/')) && !paths.contains(entry)) {
            paths << entry;
        }
    }
    return paths;
}

// The port name is checked first and case-insensitively; bus and class are compared exactly. A USB
// device whose port is named HDMI therefore reports hdmi. Nothing matching gives 0.
std::uint32_t PulseAudioHardware::transport(const QString& bus, const QString& deviceClass,
                                            const QString& portName) {
    const QString port = portName.toLower();
    if (port.contains(QLatin1String("hdmi"))) {
        return AudioOutput::code("hdmi");
    }
    if (port.contains(QLatin1String("displayport"))) {
        return AudioOutput::code("dprt");
    }
    if (bus == QLatin1String("usb")) {
        return AudioOutput::code("usb ");
    }
    if (bus == QLatin1String("bluetooth")) {
        return AudioOutput::code("blue");
    }
    if (bus == QLatin1String("pci") || bus == QLatin1String("isa")) {
        return AudioOutput::code("bltn");
    }
    if (deviceClass == QLatin1String("abstract") || deviceClass == QLatin1String("filter")) {
        return AudioOutput::code("virt");
    }
    return 0;
}

// ---- Mirror (main thread).

void PulseAudioHardware::upsert(const Sink& incoming) {
    // Only volumes, mute and description decide whether the device's listeners hear of the update;
    // a new name or transport is stored without telling them.
    const auto found = sinks_.find(incoming.id);
    const bool changed = found == sinks_.end() || found->second.volumes != incoming.volumes ||
                         found->second.muted != incoming.muted ||
                         found->second.description != incoming.description;
    sinks_[incoming.id] = incoming;
    // Settled on every upsert because the default's name may have arrived before its sink.
    settleDefault();
    if (changed) {
        fire(incoming.id);
    }
}

void PulseAudioHardware::remove(DeviceID id) {
    // Only a sink that was really in the mirror resettles the default.
    if (sinks_.erase(id) > 0) {
        settleDefault();
    }
}

void PulseAudioHardware::setDefaultName(const QByteArray& name) {
    defaultName_ = name;
    settleDefault();
}

// Empties the mirror, the default's name and every device listener, then settles the default;
// default-output listeners stay registered for the next server.
void PulseAudioHardware::lost() {
    const bool wasAvailable = available_;
    const std::optional<DeviceID> hadDefault = defaultOutput_;
    available_ = false;
    sinks_.clear();
    // The next server numbers its sinks afresh: a listener of a device gone now must not hear
    // another one that gets its number.
    std::erase_if(listeners_, [](const auto& entry) { return entry.second.device.has_value(); });
    defaultName_.clear();
    settleDefault();
    // Without a default before, settling told no one that the server went.
    if (wasAvailable && !hadDefault) {
        fire(std::nullopt);
    }
}

// The default is the sink whose server name equals the default name; with an empty name or no
// matching sink it is none. Default-output listeners hear only when the resulting id changes.
void PulseAudioHardware::settleDefault() {
    std::optional<DeviceID> found;
    if (!defaultName_.isEmpty()) {
        for (const auto& [id, sink] : sinks_) {
            if (sink.serverName == defaultName_) {
                found = id;
                break;
            }
        }
    }
    if (found != defaultOutput_) {
        defaultOutput_ = found;
        fire(std::nullopt);
    }
}

void PulseAudioHardware::fire(std::optional<DeviceID> device) {
    // The matching works are collected before any of them runs and are held by shared_ptr, so a
    // listener that adds or removes listeners, itself included, does not disturb the loop.
    std::vector<std::shared_ptr<std::function<void()>>> due;
    for (const auto& [id, listener] : listeners_) {
        // A device of none matches only the default-output listeners.
        if (listener.device == device) {
            due.push_back(listener.work);
        }
    }
    for (const auto& work : due) {
        (*work)();
    }
}

// The pointer points into sinks_ and holds only until the mirror changes.
const PulseAudioHardware::Sink* PulseAudioHardware::sink(DeviceID device) const {
    const auto found = sinks_.find(device);
    return found == sinks_.end() ? nullptr : &found->second;
}

// ---- Reads.

std::vector<AudioHardware::Device> PulseAudioHardware::devices() const {
    std::vector<Device> list;
    for (const auto& [id, sink] : sinks_) {
        // A device's channel count is the number of its channel volumes.
        list.push_back(Device{id, sink.description, int(sink.volumes.size()), sink.transport});
    }
    return list;
}

std::optional<AudioHardware::DeviceID> PulseAudioHardware::defaultOutput() const {
    return defaultOutput_;
}

std::optional<QString> PulseAudioHardware::name(DeviceID device) const {
    const Sink* found = sink(device);
    if (!found) {
        return std::nullopt;
    }
    return found->description;
}

// A device unknown to the mirror has no controls; channel controls exist only as far as the sink
// has channels.
bool PulseAudioHardware::hasVolume(DeviceID device, Control control) const {
    const Sink* found = sink(device);
    if (!found) {
        return false;
    }
    switch (control) {
    case Control::virtualMain:
        return !found->volumes.empty();
    case Control::main:
        return false; // a sink has no single control apart from its channels
    case Control::channel1:
        return found->volumes.size() >= 1;
    case Control::channel2:
        return found->volumes.size() >= 2;
    }
    return false;
}

// Every control that exists here can be set.
bool PulseAudioHardware::isVolumeSettable(DeviceID device, Control control) const {
    return hasVolume(device, control);
}

// virtualMain reads the loudest channel: channels at 40 % and 80 % read 0.8.
std::optional<float> PulseAudioHardware::volume(DeviceID device, Control control) const {
    if (!hasVolume(device, control)) {
        return std::nullopt;
    }
    const auto& volumes = sink(device)->volumes;
    switch (control) {
    case Control::virtualMain:
        return levelOf(*std::max_element(volumes.begin(), volumes.end()));
    case Control::channel1:
        return levelOf(volumes[0]);
    case Control::channel2:
        return levelOf(volumes[1]);
    case Control::main:
        break;
    }
    return std::nullopt;
}

bool PulseAudioHardware::hasMute(DeviceID device) const {
    return sink(device) != nullptr;
}

std::optional<bool> PulseAudioHardware::mute(DeviceID device) const {
    const Sink* found = sink(device);
    if (!found) {
        return std::nullopt;
    }
    return found->muted;
}

// ---- Writes.

bool PulseAudioHardware::writeVolumes(const Sink& target,
                                      const std::vector<std::uint32_t>& volumes) {
    // Fails without a context, with no channels, or with more than libpulse holds. The request is
    // only sent when the context is ready and its reply is not awaited, so true means sent: the
    // mirror changes when the server's event comes back.
    if (!shared_->context || volumes.empty() || volumes.size() > PA_CHANNELS_MAX) {
        return false;
    }
    const PulseLibrary& pa = *shared_->pulse;
    pa_cvolume value;
    pa.cvolume_init(&value);
    value.channels = std::uint8_t(volumes.size());
    std::copy(volumes.begin(), volumes.end(), value.values);
    pa.threaded_mainloop_lock(shared_->loop);
    // sinkIndex turns the mirror's id back into the server's sink index.
    pa_operation* operation =
        shared_->ready ? pa.context_set_sink_volume_by_index(shared_->context, sinkIndex(target.id),
                                                             &value, nullptr, nullptr)
                       : nullptr;
    if (operation) {
        pa.operation_unref(operation);
    }
    pa.threaded_mainloop_unlock(shared_->loop);
    return operation != nullptr;
}

bool PulseAudioHardware::setVolume(DeviceID device, Control control, float level) {
    const Sink* found = sink(device);
    if (!found || !hasVolume(device, control)) {
        return false;
    }
    std::vector<std::uint32_t> volumes = found->volumes;
    const std::uint32_t wanted = volumeOf(level);
    switch (control) {
    // Example: channels at 40 % and 80 % set to 0.4: the loudest is 80 %, so they become 20 % and
    // 40 %. When every channel is at 0, each gets the wanted level.
    case Control::virtualMain: {
        // Scales every channel by the same factor, so the balance stays.
        const std::uint32_t loudest = *std::max_element(volumes.begin(), volumes.end());
        for (auto& channel : volumes) {
            channel = loudest == 0 ? wanted
                                   : std::uint32_t(std::lround(double(channel) * wanted / loudest));
        }
        break;
    }
    case Control::channel1:
        volumes[0] = wanted;
        break;
    case Control::channel2:
        volumes[1] = wanted;
        break;
    case Control::main:
        return false;
    }
    return writeVolumes(*found, volumes);
}

// Returns 0 once the request is sent, PA_ERR_NOENTITY without the sink or a context, else the
// context's error.
int PulseAudioHardware::setMute(DeviceID device, bool muted) {
    if (!sink(device) || !shared_->context) {
        return PA_ERR_NOENTITY;
    }
    const PulseLibrary& pa = *shared_->pulse;
    pa.threaded_mainloop_lock(shared_->loop);
    pa_operation* operation =
        shared_->ready ? pa.context_set_sink_mute_by_index(shared_->context, sinkIndex(device),
                                                           muted ? 1 : 0, nullptr, nullptr)
                       : nullptr;
    // At least 1, so a failure is non-zero even when the context reports no error.
    const int status = operation ? 0 : std::max(1, pa.context_errno(shared_->context));
    if (operation) {
        pa.operation_unref(operation);
    }
    pa.threaded_mainloop_unlock(shared_->loop);
    return status;
}

// Sets the default by the sink's server name; defaultOutput_ follows only when the server's change
// event comes back through settleDefault. Returns codes as setMute does.
int PulseAudioHardware::setDefaultOutput(DeviceID device) {
    const Sink* found = sink(device);
    if (!found || !shared_->context) {
        return PA_ERR_NOENTITY;
    }
    const PulseLibrary& pa = *shared_->pulse;
    pa.threaded_mainloop_lock(shared_->loop);
    pa_operation* operation =
        shared_->ready ? pa.context_set_default_sink(
                             shared_->context, found->serverName.constData(), nullptr, nullptr)
                       : nullptr;
    const int status = operation ? 0 : std::max(1, pa.context_errno(shared_->context));
    if (operation) {
        pa.operation_unref(operation);
    }
    pa.threaded_mainloop_unlock(shared_->loop);
    return status;
}

// ---- Listeners.

AudioHardware::Registration
PulseAudioHardware::addDefaultOutputListener(std::function<void()> listener) {
    // Ids count up from nextListener_ for every kind of listener; the status is always 0.
    const ListenerID id = nextListener_++;
    listeners_[id] =
        Listener{std::nullopt, std::make_shared<std::function<void()>>(std::move(listener))};
    return Registration{id, 0};
}

AudioHardware::Registration PulseAudioHardware::addDeviceListener(DeviceID device,
                                                                  std::function<void()> listener) {
    // A device missing from the mirror gets id 0 and the negated PA_ERR_NOENTITY as its status.
    if (!sink(device)) {
        return Registration{0, -PA_ERR_NOENTITY};
    }
    const ListenerID id = nextListener_++;
    listeners_[id] = Listener{device, std::make_shared<std::function<void()>>(std::move(listener))};
    return Registration{id, 0};
}

// An unknown id is ignored. A listener removed during fire may still run once in that round, since
// fire holds its own copies.
void PulseAudioHardware::removeListener(ListenerID id) {
    listeners_.erase(id);
}

} // namespace quillmere
