// The sound module (libQuillmereSound.so): plays the program's own sounds on the sound server over
// libpulse. The program opens it by path on its first sound
// (NotificationSoundPlayer::moduleLoader).
//
// Every sound of the process shares one connection, followed on libpulse's own thread. The thread
// is joined before the connection is let go: a connection torn down from another thread while its
// thread still reads the server's messages aborts inside libpulse.
#include "NotchCore/Notifications/NotificationSoundPlayer.h"

#include <QFile>
#include <QtEndian>

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using quillmere::NotificationSoundPlayer;

// A sound's samples and their format.
struct Samples {
    pa_sample_spec spec{};
    QByteArray data;
};

// Reads an uncompressed WAV file: integer samples of 8 to 32 bits or 32-bit floats; none for any
// other content.
std::optional<Samples> decodeWav(const QByteArray& file) {
    const auto u16 = [&file](qsizetype at) {
        return qFromLittleEndian<quint16>(file.constData() + at);
    };
    const auto u32 = [&file](qsizetype at) {
        return qFromLittleEndian<quint32>(file.constData() + at);
    };
    if (file.size() < 12 || !file.startsWith("RIFF") || file.mid(8, 4) != "WAVE") {
        return std::nullopt;
    }
    std::optional<Samples> samples;
    bool haveFormat = false;
    int blockAlign = 0;
    Samples found;
    for (qsizetype at = 12; at + 8 <= file.size();) {
        const QByteArray id = file.mid(at, 4);
        const qsizetype size = u32(at + 4);
        const qsizetype body = at + 8;
        if (size > file.size() - body) {
            return std::nullopt;
        }
        if (id == "fmt " && size >= 16) {
            quint16 format = u16(body);
            if (format == 0xFFFE && size >= 26) {
                format = u16(body + 24); // the extensible header's sub-format
            }
            const int channels = u16(body + 2);
            const int bits = u16(body + 14);
            blockAlign = u16(body + 12);
            found.spec.channels = std::uint8_t(std::clamp(channels, 0, 255));
            found.spec.rate = u32(body + 4);
            found.spec.format = format == 3 && bits == 32 ? PA_SAMPLE_FLOAT32LE
                                : format != 1             ? PA_SAMPLE_INVALID
                                : bits == 8               ? PA_SAMPLE_U8
                                : bits == 16              ? PA_SAMPLE_S16LE
                                : bits == 24              ? PA_SAMPLE_S24LE
                                : bits == 32              ? PA_SAMPLE_S32LE
                                                          : PA_SAMPLE_INVALID;
            haveFormat = channels > 0 && channels <= int(PA_CHANNELS_MAX) &&
                         pa_sample_spec_valid(&found.spec) != 0 &&
                         blockAlign == int(pa_frame_size(&found.spec));
        } else if (id == "data" && haveFormat) {
            found.data = file.mid(body, size - size % blockAlign);
            samples = found;
            break;
        }
        at = body + size + size % 2;
    }
    if (!samples || samples->data.isEmpty()) {
        return std::nullopt;
    }
    return samples;
}

class PlayingSound;

// The process's one connection to the sound server, shared by every sound while any of them lives.
// Everything below the loop is touched under its lock, or on its thread (which holds it).
class Connection {
public:
    static std::shared_ptr<Connection> shared();
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool isRunning() const { return loop_ != nullptr; }
    // Starts `sound` from its beginning; a connection not ready yet starts it once it is.
    void play(PlayingSound& sound);
    void stop(PlayingSound& sound);
    bool isPlaying(const PlayingSound& sound);

private:
    static void stateChanged(pa_context* context, void* userdata);
    static void streamStateChanged(pa_stream* stream, void* userdata);
    static void writable(pa_stream* stream, size_t bytes, void* userdata);
    static void drained(pa_stream* stream, int success, void* userdata);
    static void endOnceCreated(pa_stream* stream, void*);

    void connectLocked();
    void startLocked(PlayingSound& sound);
    void stopLocked(PlayingSound& sound);

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    std::vector<PlayingSound*> waiting_; // asked to play before the connection was ready
    std::vector<PlayingSound*> playing_; // with a stream
};

// One sound: its samples, and the stream that plays them while it plays.
class PlayingSound final : public NotificationSoundPlayer::Sound {
public:
    PlayingSound(Samples samples, std::shared_ptr<Connection> connection)
        : samples_(std::move(samples)), connection_(std::move(connection)) {}
    ~PlayingSound() override { connection_->stop(*this); }

    bool isPlaying() const override { return connection_->isPlaying(*this); }
    void stop() override { connection_->stop(*this); }
    void play() override { connection_->play(*this); }

private:
    friend class Connection;

    const Samples samples_;
    const std::shared_ptr<Connection> connection_;
    // Under the connection's lock.
    pa_stream* stream_ = nullptr;
    qsizetype written_ = 0;
};

std::shared_ptr<Connection> Connection::shared() {
    // Main thread only, as every sound is. The last sound's end ends the connection.
    static std::weak_ptr<Connection> current;
    std::shared_ptr<Connection> held = current.lock();
    if (!held) {
        held = std::make_shared<Connection>();
        current = held;
    }
    return held;
}

Connection::Connection() {
    loop_ = pa_threaded_mainloop_new();
    if (loop_ && pa_threaded_mainloop_start(loop_) < 0) {
        pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
    }
}

Connection::~Connection() {
    if (!loop_) {
        return;
    }
    // The thread first: once it is joined no callback runs and no message is read, so the context
    // can go from here without the lock.
    pa_threaded_mainloop_stop(loop_);
    if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    pa_threaded_mainloop_free(loop_);
}

void Connection::connectLocked() {
    if (context_) {
        const pa_context_state_t state = pa_context_get_state(context_);
        if (PA_CONTEXT_IS_GOOD(state)) {
            return;
        }
        // A server that went away: the next sound tries it again.
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Quillmere");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "com.orvak.notch");
    context_ =
        pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "Quillmere", properties);
    pa_proplist_free(properties);
    if (!context_) {
        return;
    }
    pa_context_set_state_callback(context_, &Connection::stateChanged, this);
    pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
}

void Connection::stateChanged(pa_context* context, void* userdata) {
    auto* self = static_cast<Connection*>(userdata);
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) {
        for (PlayingSound* sound : std::exchange(self->waiting_, {})) {
            self->startLocked(*sound);
        }
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
        self->waiting_.clear(); // no server: those sounds stay silent
    }
}

void Connection::play(PlayingSound& sound) {
    if (!loop_) {
        return;
    }
    pa_threaded_mainloop_lock(loop_);
    stopLocked(sound);
    connectLocked();
    const pa_context_state_t state = context_ ? pa_context_get_state(context_) : PA_CONTEXT_FAILED;
    if (state == PA_CONTEXT_READY) {
        startLocked(sound);
    } else if (PA_CONTEXT_IS_GOOD(state)) {
        waiting_.push_back(&sound);
    } // else no server, found out already within the connecting call: the sound stays silent

    pa_threaded_mainloop_unlock(loop_);
}

void Connection::stop(PlayingSound& sound) {
    if (!loop_) {
        return;
    }
    pa_threaded_mainloop_lock(loop_);
    stopLocked(sound);
    pa_threaded_mainloop_unlock(loop_);
}

bool Connection::isPlaying(const PlayingSound& sound) {
    if (!loop_) {
        return false;
    }
    pa_threaded_mainloop_lock(loop_);
    const bool playing = sound.stream_ != nullptr ||
                         std::find(waiting_.begin(), waiting_.end(), &sound) != waiting_.end();
    pa_threaded_mainloop_unlock(loop_);
    return playing;
}

void Connection::startLocked(PlayingSound& sound) {
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "event");
    pa_stream* stream = pa_stream_new_with_proplist(context_, "Quillmere", &sound.samples_.spec,
                                                    nullptr, properties);
    pa_proplist_free(properties);
    if (!stream) {
        return;
    }
    sound.stream_ = stream;
    sound.written_ = 0;
    playing_.push_back(&sound);
    pa_stream_set_state_callback(stream, &Connection::streamStateChanged, &sound);
    pa_stream_set_write_callback(stream, &Connection::writable, &sound);
    if (pa_stream_connect_playback(stream, nullptr, nullptr, PA_STREAM_NOFLAGS, nullptr, nullptr) <
        0) {
        stopLocked(sound);
    }
}

void Connection::stopLocked(PlayingSound& sound) {
    std::erase(waiting_, &sound);
    std::erase(playing_, &sound);
    if (pa_stream* stream = std::exchange(sound.stream_, nullptr)) {
        // Without the callbacks first, the stream's end would be reported to a sound that may be
        // going.
        pa_stream_set_write_callback(stream, nullptr, nullptr);
        pa_stream_set_state_callback(stream, &Connection::endOnceCreated, nullptr);
        endOnceCreated(stream, nullptr);
    }
}

void Connection::endOnceCreated(pa_stream* stream, void*) {
    // A stream still being made on the server cannot be disconnected yet: it ends once it is made
    // (or has failed), from its own state callback.
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_CREATING) {
        return;
    }
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    if (state == PA_STREAM_READY) {
        pa_stream_disconnect(stream);
    }
    pa_stream_unref(stream);
}

void Connection::streamStateChanged(pa_stream* stream, void* userdata) {
    auto* sound = static_cast<PlayingSound*>(userdata);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)) && sound->stream_ == stream) {
        sound->connection_->stopLocked(*sound);
    }
}

void Connection::writable(pa_stream* stream, size_t bytes, void* userdata) {
    auto* sound = static_cast<PlayingSound*>(userdata);
    const QByteArray& data = sound->samples_.data;
    const qsizetype count = std::min<qsizetype>(qsizetype(bytes), data.size() - sound->written_);
    if (count > 0) {
        // libpulse copies the samples (no free callback): the sound may go before they play.
        pa_stream_write(stream, data.constData() + sound->written_, size_t(count), nullptr, 0,
                        PA_SEEK_RELATIVE);
        sound->written_ += count;
    }
    if (sound->written_ >= data.size()) {
        pa_stream_set_write_callback(stream, nullptr, nullptr);
        // The connection, not the sound: the drain's reply may come after the stream was
        // disconnected (the server confirms that later), when the sound may be gone.
        if (pa_operation* operation =
                pa_stream_drain(stream, &Connection::drained, sound->connection_.get())) {
            pa_operation_unref(operation);
        }
    }
}

void Connection::drained(pa_stream* stream, int, void* userdata) {
    auto* self = static_cast<Connection*>(userdata);
    // A sound stopped or started again meanwhile has another stream, or none.
    const auto found =
        std::find_if(self->playing_.begin(), self->playing_.end(),
                     [stream](const PlayingSound* sound) { return sound->stream_ == stream; });
    if (found != self->playing_.end()) {
        self->stopLocked(**found);
    }
}

} // namespace

extern "C" __attribute__((visibility("default"))) NotificationSoundPlayer::Sound*
quillmere_sound_create(const char* resourcePath) {
    if (resourcePath == nullptr || resourcePath[0] != ':') {
        return nullptr;
    }
    try {
        QFile file(QString::fromUtf8(resourcePath));
        if (!file.open(QIODevice::ReadOnly)) {
            return nullptr;
        }
        std::optional<Samples> samples = decodeWav(file.readAll());
        std::shared_ptr<Connection> connection = Connection::shared();
        if (!samples || !connection->isRunning()) {
            return nullptr;
        }
        return new PlayingSound(std::move(*samples), std::move(connection));
    } catch (...) {
        return nullptr; // nothing may leave a C function
    }
}

static_assert(
    std::is_same_v<decltype(&quillmere_sound_create), NotificationSoundPlayer::ModuleFactory>);
