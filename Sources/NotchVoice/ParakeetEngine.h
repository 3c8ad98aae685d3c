#pragma once

#include "NotchCore/Support/SerialQueue.h"
#include "NotchCore/Voice/ParakeetModel.h"
#include "NotchCore/Voice/TranscriptionEngine.h"
#include "NotchVoice/ParakeetRecognizer.h"

#include <QObject>

#include <atomic>
#include <memory>
#include <optional>

namespace quillmere {

// The on-device engine: keeps the loaded model between dictations, loads it on demand on a worker
// of its own and drops it when asked after idleness. Loads, recognitions and unloads run one at a
// time in the order they were asked for. Every failure is worded as a dictation error; completions
// arrive on the main thread, and none after the engine is gone.
class ParakeetEngine final : public TranscriptionEngine {
public:
    // 0.3 s of audio.
    static constexpr std::size_t minimumSamples = 4800;

    enum class Phase { loading, recognizing };

    // `catalogue`: the sizes the files must have (none: as published).
    ParakeetEngine(QString directory, ParakeetModel::Precision precision,
                   std::shared_ptr<ParakeetBackend> backend,
                   ParakeetModel::Catalogue catalogue = {});
    ~ParakeetEngine() override;

    TranscriptionKind kind() const override { return TranscriptionKind::local; }
    // The runtime can run a model and the model's files are complete; nothing is loaded.
    bool isAvailable() const override;
    void prepare(TranscriptionCancel cancel, Completion done) override;
    void transcribe(std::vector<float> samples, TranscriptionCancel cancel,
                    Completion done) override;
    // Drops the model unless a preparation or transcription was asked for after this call.
    void release() override;
    // Drops the model at once, after the work already queued; `done` on the main thread.
    void unloadNow(std::function<void()> done = {});

    // Uses so far: every preparation and transcription counts when it is asked for.
    std::int64_t callCount() const { return calls_.load(); }
    // Whether a model is loaded now (read on the worker, for tests and the benchmark).
    bool isLoaded();

    const QString& directory() const { return directory_; }

    // The dictation error for a failure in `phase`; none for a cancellation.
    static std::optional<VoiceError> translate(const SpeechFailure& failure, Phase phase);

private:
    struct State;
    // On the worker: loads unless loaded; a failure otherwise.
    std::optional<SpeechFailure> ensureLoaded(const TranscriptionCancel& cancel);
    void finish(Completion done, TranscriptionOutcome outcome);
    // On the worker: drops the model and gives its memory back to the system.
    void unload();

    // Whether the folder holds the model: the user's own files of the catalogue's sizes.
    bool isComplete() const;

    const QString directory_;
    const ParakeetModel::Precision precision_;
    const ParakeetModel::Catalogue catalogue_;
    std::shared_ptr<ParakeetBackend> backend_;
    std::atomic<std::int64_t> calls_{0};
    // Set when the engine goes, so queued work ends quickly.
    std::shared_ptr<std::atomic_bool> gone_ = std::make_shared<std::atomic_bool>(false);
    std::unique_ptr<ParakeetRecognizer> recognizer_; // worker only
    std::unique_ptr<QObject> context_;
    // Last: joined first on destruction, while the rest still exists.
    std::unique_ptr<SerialQueue> queue_;
};

} // namespace quillmere
