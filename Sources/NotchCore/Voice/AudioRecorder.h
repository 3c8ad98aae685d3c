#pragma once

#include "NotchCore/Voice/SampleStore.h"
#include "NotchCore/Voice/VoiceCapture.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillmere {

class Clock;

// The default microphone through the sound server (PulseAudio, or PipeWire's pulse service): a
// record stream the server converts to 16 kHz mono float, read in 1,365-sample chunks on the
// client library's own thread. Each chunk is measured there and stored under the store's lock,
// then handed to the main thread with the number of its recording, so a chunk that arrives after
// its recording ended is dropped. Created and used on the main thread.
class AudioRecorder final : public QObject, public VoiceCapture {
    Q_OBJECT

public:
    static constexpr double sampleRate = 16000;
    static constexpr double maxSeconds = 300;
    static constexpr std::size_t maxSamples = 4'800'000;
    // 4,096 frames at 48 kHz, the buffer the silence arithmetic is tuned to.
    static constexpr std::size_t chunkSamples = 1365;
    static constexpr double levelInterval = 0.05;
    static constexpr float levelFloorDB = -60;
    // How long the server, the source and the stream may take to come up.
    static constexpr double connectTimeout = 2.0;

    // `server`: a libpulse server string, empty for the default; `limit`: the length cap in
    // samples. The clock's monotonic time throttles the level.
    explicit AudioRecorder(Clock& clock, QString server = {}, std::size_t limit = maxSamples,
                           QObject* parent = nullptr);
    ~AudioRecorder() override;

    bool isRecording() const override { return recording_; }
    std::optional<VoiceError> start() override;
    std::vector<float> stop() override;

    // Samples stored so far in this recording.
    std::size_t storedSamples() const { return store_.size(); }

    // Linux asks no per-application microphone permission: always granted.
    static std::optional<bool> isGranted() { return true; }
    // Answers true on the main thread.
    static void requestAccess(std::function<void(bool)> done);
    // No desktop page to send the user to.
    static std::optional<QUrl> settings() { return std::nullopt; }

    // Root mean square of the finite samples; 0 when there are none.
    static float rms(const float* samples, std::size_t count);
    static float rms(const std::vector<float>& samples) {
        return rms(samples.data(), samples.size());
    }
    // 0...1 on a decibel scale from `floorDB` (0) to full scale (1).
    static float level(float rms, float floorDB);
    // The largest absolute finite sample, capped at 1.
    static float peak(const std::vector<float>& samples);
    // Whether every sample stays below `peakFloor`; an empty chunk is silent for a positive floor.
    static bool isSilent(const std::vector<float>& samples, float peakFloor);
    static double seconds(std::size_t count, double rate) { return rate > 0 ? count / rate : 0; }

private:
    struct Stream;

    // On the client library's thread: a whole chunk was read.
    void capture(const float* samples, std::size_t count);
    void deliver(std::uint64_t recording, float level, const std::vector<float>& chunk,
                 bool overflow);
    void shutDown();

    Clock& clock_;
    QString server_;
    std::size_t limit_;
    SampleStore store_;
    std::unique_ptr<Stream> stream_;
    bool recording_ = false;
    // Numbers the recordings, so deliveries of an earlier one are told apart.
    std::atomic<std::uint64_t> recordingNumber_{0};
    std::optional<double> lastLevelAt_;
    bool limitReported_ = false;
};

} // namespace quillmere
