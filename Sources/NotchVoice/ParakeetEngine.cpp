/*
 * Loads the model and runs recognition on one `SerialQueue`. `prepare`, `transcribe`, `release`
 * and `unloadNow` each post a job there, and outside the destructor `recognizer_` is changed only
 * by those jobs. Every `Completion` goes back to the main thread through `finish()`. The model is
 * loaded lazily by `ensureLoaded` and dropped after idling, for removal, or after an uninitialised
 * failure. `calls_` counts requests so an overtaken `release()` keeps the model, and `gone_` lets
 * queued jobs notice destruction.
 */
#include "NotchVoice/ParakeetEngine.h"

#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/ProcessHeap.h"
#include "NotchVoice/OnnxRuntime.h"

namespace quillmere {

ParakeetEngine::ParakeetEngine(QString directory, ParakeetModel::Precision precision,
                               std::shared_ptr<ParakeetBackend> backend,
                               ParakeetModel::Catalogue catalogue)
    : directory_(std::move(directory)), precision_(precision), catalogue_(std::move(catalogue)),
      backend_(std::move(backend)), context_(std::make_unique<QObject>()),
      queue_(std::make_unique<SerialQueue>("com.orvak.notch.speech")) {}

ParakeetEngine::~ParakeetEngine() {
    // Queued work sees this and ends at its next step; then the worker is joined, and
    // completions already on their way to the main thread are dropped with their context.
    gone_->store(true);
    // The queue is joined before `recognizer_` is freed, so no job can still be using it.
    queue_.reset();
    // Destroying the context drops completions already queued to the main thread.
    context_.reset();
    recognizer_.reset();
}

bool ParakeetEngine::isComplete() const {
    return ParakeetModel::isComplete(directory_, ParakeetModel::required(precision_, catalogue_));
}

bool ParakeetEngine::isAvailable() const {
    return backend_->isSupported() && isComplete();
}

bool ParakeetEngine::isLoaded() {
    bool loaded = false;
    // Read on the queue, where `recognizer_` changes, waiting until that job has run.
    queue_->sync([&] { loaded = recognizer_ != nullptr; });
    return loaded;
}

void ParakeetEngine::finish(Completion done, TranscriptionOutcome outcome) {
    // Nothing is posted once destruction has begun, and an empty completion is skipped.
    if (!done || gone_->load()) {
        return;
    }
    SerialQueue::toMain(context_.get(),
                        [done = std::move(done), outcome = std::move(outcome)] { done(outcome); });
}

std::optional<SpeechFailure> ParakeetEngine::ensureLoaded(const TranscriptionCancel& cancel) {
    // Already loaded: the folder is not checked again.
    if (recognizer_) {
        return std::nullopt;
    }
    if (!backend_->isSupported()) {
        return SpeechFailure::of(VoiceError::noEngine);
    }
    // Nothing is ever loaded from an unfinished folder.
    if (!isComplete()) {
        return SpeechFailure::of(VoiceError::modelMissing);
    }
    ParakeetBackend::Result loaded = backend_->load(directory_, precision_);
    if (auto* failure = std::get_if<SpeechFailure>(&loaded)) {
        // A load that failed after the caller cancelled is reported as a cancellation, whatever
        // the failure.
        if (cancel.isCancelled()) {
            return SpeechFailure::cancelled();
        }
        qCWarning(Log::voice()).noquote()
            << "Модель распознавания не загрузилась:" << failure->detail;
        return *failure;
    }
    recognizer_ = std::move(std::get<std::unique_ptr<ParakeetRecognizer>>(loaded));
    return std::nullopt;
}

namespace {

TranscriptionOutcome outcomeOf(const SpeechFailure& failure, ParakeetEngine::Phase phase) {
    // A failure that translates to no error is shown as a cancellation.
    const std::optional<VoiceError> error = ParakeetEngine::translate(failure, phase);
    return error ? TranscriptionOutcome::failed(*error) : TranscriptionOutcome::cancelled();
}

} // namespace

void ParakeetEngine::prepare(TranscriptionCancel cancel, Completion done) {
    // Counted before the job is queued, so a `release()` already waiting sees the change and keeps
    // the model.
    calls_.fetch_add(1);
    queue_->async([this, cancel, done = std::move(done)]() mutable {
        if (cancel.isCancelled() || gone_->load()) {
            finish(std::move(done), TranscriptionOutcome::cancelled());
            return;
        }
        if (auto failure = ensureLoaded(cancel)) {
            finish(std::move(done), outcomeOf(*failure, Phase::loading));
            return;
        }
        finish(std::move(done), TranscriptionOutcome::text());
    });
}

void ParakeetEngine::transcribe(std::vector<float> samples, TranscriptionCancel cancel,
                                Completion done) {
    calls_.fetch_add(1);
    // These two checks run on the calling thread, and their outcome still goes through `finish()`.
    if (cancel.isCancelled()) {
        finish(std::move(done), TranscriptionOutcome::cancelled());
        return;
    }
    // Too short a recording is reported as `tooQuiet` without loading the model.
    if (samples.size() < minimumSamples) {
        finish(std::move(done), TranscriptionOutcome::failed(VoiceError::tooQuiet));
        return;
    }
    queue_->async([this, samples = std::move(samples), cancel, done = std::move(done)]() mutable {
        // Checked between steps, and passed to `recognize` so it can stop part way.
        const auto cancelled = [this, &cancel] { return cancel.isCancelled() || gone_->load(); };
        if (cancelled()) {
            finish(std::move(done), TranscriptionOutcome::cancelled());
            return;
        }
        if (auto failure = ensureLoaded(cancel)) {
            finish(std::move(done), outcomeOf(*failure, Phase::loading));
            return;
        }
        if (cancelled()) {
            finish(std::move(done), TranscriptionOutcome::cancelled());
            return;
        }
        ParakeetRecognizer::Result result = recognizer_->recognize(samples, cancelled);
        if (auto* failure = std::get_if<SpeechFailure>(&result)) {
            if (failure->kind == SpeechFailure::Kind::uninitialised) {
                // The next call loads the model again.
                unload();
            }
            // A failure becomes a cancellation if the cancel arrived in the meantime.
            finish(std::move(done), cancelled() ? TranscriptionOutcome::cancelled()
                                                : outcomeOf(*failure, Phase::recognizing));
            return;
        }
        if (cancelled()) {
            finish(std::move(done), TranscriptionOutcome::cancelled());
            return;
        }
        // Text that is only whitespace counts as not recognised.
        const QString text = std::get<QString>(result).trimmed();
        finish(std::move(done), text.isEmpty()
                                    ? TranscriptionOutcome::failed(VoiceError::notRecognized)
                                    : TranscriptionOutcome::text(text));
    });
}

void ParakeetEngine::release() {
    // A snapshot of the request count at the moment of release.
    const std::int64_t seen = calls_.load();
    queue_->async([this, seen] {
        // A use asked for after the release keeps the model, even one still waiting its turn.
        if (calls_.load() != seen || !recognizer_) {
            return;
        }
        unload();
        qCInfo(Log::voice()) << "Модель распознавания выгружена после простоя";
    });
}

void ParakeetEngine::unloadNow(std::function<void()> done) {
    queue_->async([this, done = std::move(done)]() mutable {
        unload();
        // Unloads even during destruction, but then `done` is dropped.
        if (done && !gone_->load()) {
            SerialQueue::toMain(context_.get(), std::move(done));
        }
    });
}

void ParakeetEngine::unload() {
    if (!recognizer_) {
        return;
    }
    recognizer_.reset();
    // The runtime's small blocks freed with the model lie in the heap among others still in
    // use; without this the process keeps their pages.
    ProcessHeap::returnFreePages();
}

std::optional<VoiceError> ParakeetEngine::translate(const SpeechFailure& failure, Phase phase) {
    // The default error depends on when the failure happened: while loading the model is taken as
    // damaged, while recognizing the speech as not recognised.
    const VoiceError fallback =
        phase == Phase::recognizing ? VoiceError::notRecognized : VoiceError::modelDamaged;
    switch (failure.kind) {
    case SpeechFailure::Kind::voice:
        return failure.voice;
    case SpeechFailure::Kind::cancelled:
        return std::nullopt;
    case SpeechFailure::Kind::runtime:
        switch (failure.code) {
        // Runtime codes carry the meaning of `OnnxError`'s constants; `unavailable` is the
        // loader's own, not the runtime's.
        case OnnxError::unavailable:
            return VoiceError::noEngine;
        case OnnxError::noSuchFile:
            return VoiceError::modelMissing;
        case OnnxError::noModel:
        case OnnxError::invalidGraph:
            return VoiceError::modelDamaged;
        case OnnxError::invalidArgument:
            // The files do not take the inputs we give: not a model of this layout.
            return VoiceError::modelDamaged;
        default:
            // Any other runtime code falls back by phase, the same as `fallback`.
            return phase == Phase::loading ? VoiceError::modelDamaged : fallback;
        }
    case SpeechFailure::Kind::noSuchFile:
        return VoiceError::modelMissing;
    case SpeechFailure::Kind::corruptFile:
        return VoiceError::modelDamaged;
    case SpeechFailure::Kind::uninitialised:
    case SpeechFailure::Kind::other:
        return fallback;
    }
    // Reached only for a kind value outside the enumerators.
    return fallback;
}

} // namespace quillmere
