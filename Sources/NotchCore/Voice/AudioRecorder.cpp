/*
 * Opens a record stream on the sound server with the client library's threaded loop and waits,
 * under the loop's lock, first for the context and then for the stream to become ready, both
 * within one shared deadline. `start` builds a Stream whose state callbacks and timer wake the
 * waiting main thread. The loop thread's read callback slices samples into whole chunks for
 * `capture`, which measures and stores each one and queues it to `deliver` on the main thread,
 * where chunks whose recording number is no longer current are dropped. `stop` and the destructor
 * go through `shutDown`, which stops the loop, stores the last partial chunk and bumps the number.
 */
#include "NotchCore/Voice/AudioRecorder.h"

#include "NotchCore/Support/Clock.h"
#include "NotchCore/Support/Log.h"
#include "NotchCore/System/PulseLibrary.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quillmere {

// The client library's objects of one recording. Its loop thread runs the callbacks; every
// access from the main thread holds the loop's lock.
struct AudioRecorder::Stream {
    explicit Stream(const PulseLibrary& library) : pa(library) {}
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    const PulseLibrary& pa;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    pa_time_event* deadline = nullptr;
    bool timedOut = false;
    // Samples read but not yet a whole chunk; touched by the loop thread only while running.
    std::vector<float> pending;
    AudioRecorder* owner = nullptr;

    // Teardown runs in reverse order of creation: the loop thread is stopped first so no callback
    // runs meanwhile, callbacks are detached before each disconnect, and the loop is freed last
    // because the timer and the context still use it.
    ~Stream() {
        if (loop) {
            pa.threaded_mainloop_stop(loop);
        }
        if (stream) {
            pa.stream_set_state_callback(stream, nullptr, nullptr);
            pa.stream_set_read_callback(stream, nullptr, nullptr);
            pa.stream_disconnect(stream);
            pa.stream_unref(stream);
        }
        // The timer is still set only when `start` gave up before both waits finished; freeing it
        // needs the loop's API, so this must come before the loop is freed.
        if (deadline && loop) {
            pa.threaded_mainloop_get_api(loop)->time_free(deadline);
        }
        if (context) {
            pa.context_set_state_callback(context, nullptr, nullptr);
            pa.context_disconnect(context);
            pa.context_unref(context);
        }
        if (loop) {
            pa.threaded_mainloop_free(loop);
        }
    }

    // Wakes the main thread's wait for a state change.
    static void wake(void* stream) {
        auto* self = static_cast<Stream*>(stream);
        self->pa.threaded_mainloop_signal(self->loop, 0);
    }
};

namespace {

// Only access-denied becomes noMicrophone; every other code, PA_ERR_TIMEOUT from the deadline
// included, reports captureFailed.
VoiceError errorOf(int code) {
    // The server refused us the source (a sandbox or a session policy): the microphone is ours
    // to ask for no further.
    return code == PA_ERR_ACCESS ? VoiceError::noMicrophone : VoiceError::captureFailed;
}

} // namespace

AudioRecorder::AudioRecorder(Clock& clock, QString server, std::size_t limit, QObject* parent)
    : QObject(parent), clock_(clock), server_(std::move(server)), limit_(limit) {}

AudioRecorder::~AudioRecorder() {
    shutDown();
}

// A null callback is dropped; otherwise the answer comes on a later turn of the event loop, never
// inside this call.
void AudioRecorder::requestAccess(std::function<void(bool)> done) {
    if (!done) {
        return;
    }
    QTimer::singleShot(0, QCoreApplication::instance(), [done = std::move(done)] { done(true); });
}

std::optional<VoiceError> AudioRecorder::start() {
    // Starting while already recording reports no error and leaves the running stream as it is.
    if (recording_) {
        return std::nullopt;
    }
    const PulseLibrary* library = PulseLibrary::shared();
    if (!library) {
        qCWarning(Log::voice()) << "микрофон не поднялся:" << PulseLibrary::sharedFailure();
        return VoiceError::captureFailed;
    }
    const PulseLibrary& pa = *library;
    // Until it is moved into `stream_` at the end, this pointer owns everything built here, so
    // each early return destroys it and the Stream destructor frees whatever exists so far.
    auto stream = std::make_unique<Stream>(pa);
    stream->owner = this;
    stream->loop = pa.threaded_mainloop_new();
    if (!stream->loop) {
        return VoiceError::captureFailed;
    }
    pa_mainloop_api* api = pa.threaded_mainloop_get_api(stream->loop);
    pa_proplist* properties = pa.proplist_new();
    pa.proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Quillmere");
    pa.proplist_sets(properties, PA_PROP_MEDIA_ROLE, "production");
    stream->context = pa.context_new_with_proplist(api, "Quillmere", properties);
    pa.proplist_free(properties);
    if (!stream->context) {
        return VoiceError::captureFailed;
    }
    pa.context_set_state_callback(
        stream->context, [](pa_context*, void* self) { Stream::wake(self); }, stream.get());
    const QByteArray address = server_.toUtf8();
    // An empty server string passes null so the library picks its default server;
    // PA_CONTEXT_NOAUTOSPAWN keeps it from starting a server of its own.
    if (pa.context_connect(stream->context, address.isEmpty() ? nullptr : address.constData(),
                           PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        const int code = pa.context_errno(stream->context);
        qCWarning(Log::voice()) << "микрофон не поднялся:" << pa.strerror(code);
        return errorOf(code);
    }

    // From here the lock is held to the end of `start`, released only inside
    // `threaded_mainloop_wait`, so the loop thread's callbacks never see a half-built Stream.
    pa.threaded_mainloop_lock(stream->loop);
    // One timer bounds the whole start-up: server, source and stream.
    timeval due{};
    // A connectTimeout of 2.0 seconds becomes 2,000,000 microseconds added to the current time of
    // day.
    pa.timeval_add(pa.gettimeofday(&due), static_cast<pa_usec_t>(connectTimeout * PA_USEC_PER_SEC));
    stream->deadline = api->time_new(
        api, &due,
        [](pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
            auto* self = static_cast<Stream*>(data);
            self->timedOut = true;
            Stream::wake(self);
        },
        stream.get());
    if (pa.threaded_mainloop_start(stream->loop) < 0) {
        pa.threaded_mainloop_unlock(stream->loop);
        return VoiceError::captureFailed;
    }

    // Unlocks before the reset because the Stream destructor stops the loop thread, which cannot
    // end while this thread holds its lock.
    const auto fail = [&](int code, const char* what) -> std::optional<VoiceError> {
        qCWarning(Log::voice()) << "микрофон не поднялся:" << what << pa.strerror(code);
        pa.threaded_mainloop_unlock(stream->loop);
        stream.reset();
        return errorOf(code);
    };

    // A wake can come from any state change or the timer, so each pass rechecks ready, a failed
    // state and the timeout, in that order.
    for (;;) {
        const pa_context_state_t state = pa.context_get_state(stream->context);
        if (state == PA_CONTEXT_READY) {
            break;
        }
        if (!PA_CONTEXT_IS_GOOD(state)) {
            return fail(pa.context_errno(stream->context), "server");
        }
        if (stream->timedOut) {
            return fail(PA_ERR_TIMEOUT, "server");
        }
        pa.threaded_mainloop_wait(stream->loop);
    }

    // Native-endian float32, 16,000 Hz, one channel; the server converts the source's own format
    // to this.
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, static_cast<uint32_t>(sampleRate), 1};
    stream->stream = pa.stream_new(stream->context, "Dictation", &spec, nullptr);
    if (!stream->stream) {
        return fail(pa.context_errno(stream->context), "stream");
    }
    pa.stream_set_state_callback(
        stream->stream, [](pa_stream*, void* self) { Stream::wake(self); }, stream.get());
    pa.stream_set_read_callback(
        stream->stream,
        [](pa_stream* s, size_t, void* data) {
            auto* self = static_cast<Stream*>(data);
            const void* bytes = nullptr;
            size_t size = 0;
            const PulseLibrary& pa = self->pa;
            while (pa.stream_readable_size(s) > 0 && pa.stream_peek(s, &bytes, &size) == 0 &&
                   size > 0) {
                if (bytes) {
                    const auto* samples = static_cast<const float*>(bytes);
                    self->pending.insert(self->pending.end(), samples,
                                         samples + size / sizeof(float));
                }
                pa.stream_drop(s);
                std::size_t used = 0;
                // `used` grows by chunkSamples only while at least that many remain, so the
                // subtraction never wraps.
                while (self->pending.size() - used >= chunkSamples) {
                    self->owner->capture(self->pending.data() + used, chunkSamples);
                    used += chunkSamples;
                }
                self->pending.erase(self->pending.begin(),
                                    self->pending.begin() + static_cast<std::ptrdiff_t>(used));
            }
        },
        stream.get());
    pa_buffer_attr attributes{};
    // -1 leaves the maximum length to the server; fragsize asks for 1,365 floats, 5,460 bytes, per
    // fragment, and PA_STREAM_ADJUST_LATENCY lets the server size its buffering to that.
    attributes.maxlength = static_cast<uint32_t>(-1);
    attributes.fragsize = static_cast<uint32_t>(chunkSamples * sizeof(float));
    if (pa.stream_connect_record(stream->stream, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY) <
        0) {
        return fail(pa.context_errno(stream->context), "source");
    }
    for (;;) {
        const pa_stream_state_t state = pa.stream_get_state(stream->stream);
        if (state == PA_STREAM_READY) {
            break;
        }
        if (!PA_STREAM_IS_GOOD(state)) {
            return fail(pa.context_errno(stream->context), "source");
        }
        if (stream->timedOut) {
            return fail(PA_ERR_TIMEOUT, "source");
        }
        pa.threaded_mainloop_wait(stream->loop);
    }
    // Freed once the stream is ready, so the timer cannot set `timedOut` after the start-up it
    // bounds.
    api->time_free(stream->deadline);
    stream->deadline = nullptr;

    // The new recording's number first: the loop thread stamps every chunk with it.
    store_.reset(limit_);
    recordingNumber_.fetch_add(1);
    limitReported_ = false;
    lastLevelAt_.reset();
    stream_ = std::move(stream);
    recording_ = true;
    pa.threaded_mainloop_unlock(stream_->loop);
    return std::nullopt;
}

// Runs on the loop thread. The chunk is copied because `samples` points into `pending`, which the
// read callback erases after this returns; the store's answer on the cap travels with it as
// `overflow`.
void AudioRecorder::capture(const float* samples, std::size_t count) {
    const float chunkLevel = level(rms(samples, count), levelFloorDB);
    const bool overflow = store_.append(samples, count, limit_);
    std::vector<float> chunk(samples, samples + count);
    const std::uint64_t recording = recordingNumber_.load();
    QMetaObject::invokeMethod(
        this,
        [this, recording, chunkLevel, chunk = std::move(chunk), overflow] {
            deliver(recording, chunkLevel, chunk, overflow);
        },
        Qt::QueuedConnection);
}

// Runs on the main thread, one queued call per chunk.
void AudioRecorder::deliver(std::uint64_t recording, float chunkLevel,
                            const std::vector<float>& chunk, bool overflow) {
    // A chunk of a recording that has ended, even if a new one started since, is stale.
    if (!recording_ || recording != recordingNumber_.load()) {
        return;
    }
    const double now = clock_.monotonic();
    // At most one level per 0.05 s of monotonic time; a chunk lasts 1,365 / 16,000 ≈ 0.085 s, so
    // in steady capture each chunk reports one. The first chunk always reports because `start`
    // resets `lastLevelAt_`.
    if (!lastLevelAt_ || now - *lastLevelAt_ >= levelInterval) {
        lastLevelAt_ = now;
        if (onLevel) {
            onLevel(chunkLevel);
        }
    }
    if (onChunk) {
        onChunk(chunk);
    }
    // `onChunk` may have ended the recording already; the cap then no longer matters.
    if (overflow && !limitReported_ && recording_ && recording == recordingNumber_.load()) {
        // onLimit fires at most once per recording.
        limitReported_ = true;
        if (onLimit) {
            onLimit();
        }
    }
}

std::vector<float> AudioRecorder::stop() {
    // When not recording this returns an empty vector and leaves the store untouched.
    if (!recording_) {
        return {};
    }
    shutDown();
    return store_.take();
}

void AudioRecorder::shutDown() {
    if (!stream_) {
        recording_ = false;
        return;
    }
    // The loop thread is joined before the last partial chunk is read here.
    std::unique_ptr<Stream> stream = std::move(stream_);
    stream->pa.threaded_mainloop_stop(stream->loop);
    // This leftover, under 1,365 samples, reaches the store and so `stop`'s result, but never
    // `onChunk`.
    if (!stream->pending.empty()) {
        store_.append(stream->pending.data(), stream->pending.size(), limit_);
    }
    recording_ = false;
    // Anything still queued for the main thread belongs to the recording that just ended.
    recordingNumber_.fetch_add(1);
    stream.reset();
}

// Non-finite samples are skipped, not counted: {0.5, NaN, -0.5} gives sqrt(0.5 / 2) = 0.5.
float AudioRecorder::rms(const float* samples, std::size_t count) {
    double sum = 0;
    std::size_t finite = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const float sample = samples[i];
        if (std::isfinite(sample)) {
            sum += static_cast<double>(sample) * sample;
            ++finite;
        }
    }
    return finite == 0 ? 0.0f : static_cast<float>(std::sqrt(sum / finite));
}

// With floorDB -60, an rms of 0.1 is -20 dB and maps to (-20 + 60) / 60 ≈ 0.67; an rms of 0.001 is
// -60 dB and maps to 0. A floor that is not negative, or not finite, leaves only 0 or 1.
float AudioRecorder::level(float rms, float floorDB) {
    if (!std::isfinite(rms) || rms <= 0) {
        return 0;
    }
    if (!std::isfinite(floorDB) || floorDB >= 0) {
        return rms >= 1 ? 1.0f : 0.0f;
    }
    const float dB = 20.0f * std::log10(std::min(rms, 1.0f));
    if (dB <= floorDB) {
        return 0;
    }
    return std::clamp((dB - floorDB) / -floorDB, 0.0f, 1.0f);
}

// Empty or all non-finite input gives 0.
float AudioRecorder::peak(const std::vector<float>& samples) {
    float top = 0;
    for (const float sample : samples) {
        if (std::isfinite(sample)) {
            top = std::max(top, std::fabs(sample));
        }
    }
    return std::min(top, 1.0f);
}

// An empty chunk counts as silent only for a positive floor; otherwise the peak decides, and a
// peak equal to the floor is not silent.
bool AudioRecorder::isSilent(const std::vector<float>& samples, float peakFloor) {
    if (samples.empty()) {
        return 0 < peakFloor;
    }
    return peak(samples) < peakFloor;
}

} // namespace quillmere
