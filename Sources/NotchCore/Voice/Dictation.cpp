/*
 * Drives one dictation from the hot key to inserted text: checks the microphone answer and the
 * transcription route, starts capture, counts silence in incoming chunks, then stops and hands the
 * samples to the chosen engine before storing, reporting and inserting the result, or passing it
 * to the note callback. Every phase change goes through `apply`, which feeds the session and tells
 * `onChange`. `epoch_` numbers the attempts, so an engine's answer for an earlier attempt is
 * ignored, and the `alive_` flag, reset in the destructor, keeps late callbacks off a destroyed
 * object. Each recording starts a warm-up; a recording that ends before it answers waits in
 * `waiting_`.
 */
#include "NotchCore/Voice/Dictation.h"

#include "NotchCore/Support/Clock.h"
#include "NotchCore/Support/Log.h"
#include "NotchCore/Voice/AudioRecorder.h"
#include "NotchCore/Voice/DictationStore.h"
#include "NotchCore/Voice/TranscriptionRoute.h"

#include <QUuid>

namespace quillmere {

namespace {

// Why a dictation failed, as the log says it.
QString dictationFailureReason(VoiceError error) {
    switch (error) {
    case VoiceError::noMicrophone:
        return QStringLiteral("нет доступа к микрофону");
    case VoiceError::captureFailed:
        return QStringLiteral("запись не началась");
    case VoiceError::noEngine:
        return QStringLiteral("распознавание недоступно");
    case VoiceError::modelMissing:
        return QStringLiteral("нет модели распознавания");
    case VoiceError::modelDamaged:
        return QStringLiteral("модель не загружается");
    case VoiceError::offline:
        return QStringLiteral("нет сети");
    case VoiceError::tooQuiet:
        return QStringLiteral("слишком тихо");
    case VoiceError::notRecognized:
        return QStringLiteral("речь не распознана");
    case VoiceError::insertionBlocked:
        return QStringLiteral("вставка в поле запрещена");
    case VoiceError::insertionFailed:
        return QStringLiteral("текст не вставлен");
    case VoiceError::clipboardTruncated:
        return QStringLiteral("буфер вернулся не целиком");
    case VoiceError::noteFailed:
        return QStringLiteral("заметка не записана");
    }
    return QStringLiteral("неизвестная ошибка");
}

} // namespace

Dictation::Dictation(std::unique_ptr<VoiceCapture> capture,
                     std::vector<std::shared_ptr<TranscriptionEngine>> engines,
                     std::unique_ptr<VoiceInsertion> inserter, DictationStore* history,
                     Settings settings, std::function<std::optional<bool>()> microphone,
                     std::function<bool()> isOnline, Clock& clock)
    : capture_(std::move(capture)), engines_(std::move(engines)), inserter_(std::move(inserter)),
      history_(history), settings_(settings), microphone_(std::move(microphone)),
      isOnline_(std::move(isOnline)), clock_(clock), lastUse_(clock.monotonic()) {
    // The capture callbacks hold only a weak pointer, which expires once the destructor resets
    // `alive_`.
    std::weak_ptr<bool> alive = alive_;
    capture_->onLevel = [this, alive](float level) {
        if (!alive.expired()) {
            apply(VoiceEvent::level(level));
        }
    };
    capture_->onChunk = [this, alive](const std::vector<float>& samples) {
        if (!alive.expired()) {
            chunk(samples);
        }
    };
    capture_->onLimit = [this, alive] {
        if (!alive.expired()) {
            finish(VoiceEvent::limit());
        }
    };
}

// `alive_` goes first so engine and capture callbacks arriving later return at once; the capture
// callbacks are cleared before stopping, so nothing queued reaches this object.
Dictation::~Dictation() {
    *alive_ = false;
    alive_.reset();
    if (work_) {
        work_->cancel();
    }
    if (warmUp_) {
        warmUp_->cancel();
    }
    capture_->onLevel = nullptr;
    capture_->onChunk = nullptr;
    capture_->onLimit = nullptr;
    if (capture_->isRecording()) {
        capture_->stop();
    }
}

void Dictation::apply(const VoiceEvent& event) {
    // `handle` reports whether the session changed; only then, or on a repeated failure, is the
    // owner told.
    const bool changed = session_.handle(event);
    // A failure answers an attempt even when the one before failed the same way: the owner is
    // told again (the notice shows again, the page's line follows the new target) and the log
    // has a line for each.
    const bool failed =
        session_.phase.isFailed() && (changed || event.kind == VoiceEvent::Kind::failure);
    if (failed) {
        qCInfo(Log::voice()).noquote() << QStringLiteral("Диктовка не удалась: ") +
                                              dictationFailureReason(*session_.phase.error());
    }
    if ((changed || failed) && onChange) {
        onChange(session_);
    }
}

// Silent chunks add their length to `quiet_`: each 1,365-sample chunk adds about 0.085 s, so with
// a 2-second silence setting the 24th silent chunk after speech (about 2.05 s) ends the recording.
// Silence before anything was heard never ends it; one loud chunk resets the count.
void Dictation::chunk(const std::vector<float>& samples) {
    if (session_.phase.kind() != VoicePhase::Kind::listening) {
        return;
    }
    if (AudioRecorder::isSilent(samples, peakFloor)) {
        quiet_ += AudioRecorder::seconds(samples.size(), AudioRecorder::sampleRate);
        if (heard_ && quiet_ >= settings_.silence) {
            finish(VoiceEvent::silence());
        }
        return;
    }
    heard_ = true;
    quiet_ = 0;
}

// The key is ignored while recognizing or inserting.
void Dictation::toggle(Target target) {
    switch (session_.phase.kind()) {
    case VoicePhase::Kind::listening:
        finish(VoiceEvent::hotKey());
        return;
    case VoicePhase::Kind::idle:
    case VoicePhase::Kind::failed:
        start(target);
        return;
    case VoicePhase::Kind::recognizing:
    case VoicePhase::Kind::inserting:
        return;
    }
}

// The first non-null engine of that kind; null when there is none.
std::shared_ptr<TranscriptionEngine> Dictation::engine(TranscriptionKind kind) const {
    for (const auto& candidate : engines_) {
        if (candidate && candidate->kind() == kind) {
            return candidate;
        }
    }
    return nullptr;
}

void Dictation::start(Target target) {
    // A note dictation without a note callback is ignored with no event.
    if (target == Target::note && !onNote_) {
        return;
    }
    target_ = target;
    // No microphone callback counts as granted. No answer yet asks the owner via onNeedsMicrophone
    // and leaves the phase as it is; a refusal fails with noMicrophone.
    const std::optional<bool> granted = microphone_ ? microphone_() : std::optional<bool>(true);
    if (!granted) {
        if (onNeedsMicrophone) {
            onNeedsMicrophone();
        }
        return;
    }
    if (!*granted) {
        apply(VoiceEvent::failure(VoiceError::noMicrophone));
        return;
    }
    const auto local = engine(TranscriptionKind::local);
    const TranscriptionRoute route = TranscriptionRoute::pick(
        settings_.preferred, local && local->isAvailable(), isOnline_ && isOnline_());
    if (const auto error = route.error()) {
        apply(VoiceEvent::failure(*error));
        return;
    }
    const auto picked = engine(*route.kind());
    if (!picked) {
        apply(VoiceEvent::failure(VoiceError::noEngine));
        return;
    }
    // Capture starts only after route and engine are settled, so a failed pick never opens the
    // microphone.
    if (const auto error = capture_->start()) {
        apply(VoiceEvent::failure(*error));
        return;
    }
    // The new epoch makes answers for any earlier recognition stale.
    ++epoch_;
    chosen_ = picked;
    quiet_ = 0;
    heard_ = false;
    lastUse_ = clock_.monotonic();
    apply(VoiceEvent::hotKey());

    // The model loads while the user speaks; an earlier warm-up is left to finish on its own.
    const TranscriptionCancel cancel;
    const std::uint64_t number = ++warmUpNumber_;
    warmUp_ = cancel;
    std::weak_ptr<bool> alive = alive_;
    // `loaded_` is set even by a superseded warm-up, since the model loaded either way. Only the
    // latest warm-up that was not cancelled releases a waiting recognition, and it does so
    // whatever its outcome.
    picked->prepare(cancel, [this, alive, number](const TranscriptionOutcome& outcome) {
        if (alive.expired()) {
            return;
        }
        if (outcome.isText()) {
            loaded_ = true;
        }
        if (number != warmUpNumber_ || !warmUp_) {
            return;
        }
        warmUp_.reset();
        if (waiting_) {
            Recognition next = std::move(*waiting_);
            waiting_.reset();
            transcribe(std::move(next));
        }
    });
}

// Ends only a listening session, whether by hot key, silence or the length cap.
void Dictation::finish(const VoiceEvent& event) {
    if (session_.phase.kind() != VoicePhase::Kind::listening) {
        return;
    }
    std::vector<float> samples = capture_->stop();
    lastUse_ = clock_.monotonic();
    apply(event);
    // Too quiet when no chunk was loud enough or when the whole recording, last partial chunk
    // included, peaks under peakFloor.
    if (!heard_ || AudioRecorder::isSilent(samples, peakFloor)) {
        fail(VoiceError::tooQuiet);
        return;
    }
    if (!chosen_) {
        fail(VoiceError::noEngine);
        return;
    }
    Recognition recognition{std::move(samples), chosen_, epoch_, TranscriptionCancel()};
    // Any earlier recognition still running is cancelled; `work_` tracks this one.
    if (work_) {
        work_->cancel();
    }
    work_ = recognition.cancel;
    // While the warm-up runs the recognition is parked; the warm-up's callback in `start` sends it
    // on.
    if (warmUp_) {
        waiting_ = std::move(recognition);
        return;
    }
    transcribe(std::move(recognition));
}

void Dictation::transcribe(Recognition recognition) {
    // A parked recognition from an older attempt, or one cancelled while parked, is dropped.
    if (recognition.epoch != epoch_ || recognition.cancel.isCancelled()) {
        return;
    }
    const std::uint64_t epoch = recognition.epoch;
    const TranscriptionKind kind = recognition.engine->kind();
    std::weak_ptr<bool> alive = alive_;
    recognition.engine->transcribe(std::move(recognition.samples), recognition.cancel,
                                   [this, alive, epoch, kind](const TranscriptionOutcome& outcome) {
                                       // Answers that are cancelled or for an older epoch are
                                       // ignored; an error without a code is reported as noEngine.
                                       if (alive.expired() || outcome.isCancelled() ||
                                           epoch != epoch_) {
                                           return;
                                       }
                                       work_.reset();
                                       if (outcome.isText()) {
                                           loaded_ = true;
                                           deliver(outcome.recognized(), kind);
                                           return;
                                       }
                                       fail(outcome.error().value_or(VoiceError::noEngine));
                                   });
}

// Acts only when the session moves to inserting with text. History and onText get the text before
// insertion, so both keep it even when insertion then fails.
void Dictation::deliver(const QString& text, TranscriptionKind kind) {
    apply(VoiceEvent::recognized(text));
    if (session_.phase.kind() == VoicePhase::Kind::inserting && session_.text) {
        const QString delivered = *session_.text;
        if (settings_.keepsHistory && history_) {
            history_->add(
                DictationEntry{QUuid::createUuid(), delivered, clock_.now(), rawValue(kind)});
        }
        if (onText) {
            onText(delivered);
        }
        if (target_ == Target::note) {
            if (onNote_ && onNote_(delivered)) {
                apply(VoiceEvent::inserted());
            } else {
                fail(VoiceError::noteFailed);
            }
        } else if (const auto error = inserter_->insert(delivered, settings_.method)) {
            fail(*error);
        } else {
            apply(VoiceEvent::inserted());
        }
    }
    lastUse_ = clock_.monotonic();
}

// Stops capture if it still runs and resets silence counting so the next attempt starts clean.
void Dictation::fail(VoiceError error) {
    if (capture_->isRecording()) {
        capture_->stop();
    }
    quiet_ = 0;
    heard_ = false;
    lastUse_ = clock_.monotonic();
    apply(VoiceEvent::failure(error));
}

// The epoch bump makes any pending engine answer stale; the parked recognition and the warm-up are
// dropped too.
void Dictation::cancel() {
    ++epoch_;
    if (work_) {
        work_->cancel();
        work_.reset();
    }
    waiting_.reset();
    if (warmUp_) {
        warmUp_->cancel();
        warmUp_.reset();
    }
    if (capture_->isRecording()) {
        capture_->stop();
    }
    quiet_ = 0;
    heard_ = false;
    apply(VoiceEvent::cancel());
}

// Releases every engine once idle for `settings_.idle` seconds since last use; with 300 and a last
// use at 100, the first tick at 400 or later releases them and returns true.
bool Dictation::tick() {
    if (!loaded_ || session_.phase.kind() != VoicePhase::Kind::idle) {
        return false;
    }
    if (clock_.monotonic() - lastUse_ < settings_.idle) {
        return false;
    }
    for (const auto& candidate : engines_) {
        if (candidate) {
            candidate->release();
        }
    }
    loaded_ = false;
    return true;
}

// Clearing the note callback while a note dictation is listening, recognizing or inserting cancels
// it; other phases are left as they are.
void Dictation::setOnNote(std::function<bool(const QString&)> onNote) {
    onNote_ = std::move(onNote);
    if (onNote_ || target_ != Target::note) {
        return;
    }
    switch (session_.phase.kind()) {
    case VoicePhase::Kind::listening:
    case VoicePhase::Kind::recognizing:
    case VoicePhase::Kind::inserting:
        cancel();
        break;
    default:
        break;
    }
}

} // namespace quillmere
