#pragma once

#include "NotchCore/Voice/TranscriptionKind.h"
#include "NotchCore/Voice/VoiceError.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quillmere {

// Lets the caller of an engine abandon a call. Copies share one flag; the engine may read it from
// any thread between steps of its work and end the call early as `cancelled`.
class TranscriptionCancel {
public:
    TranscriptionCancel() : flag_(std::make_shared<std::atomic_bool>(false)) {}

    void cancel() const { flag_->store(true, std::memory_order_relaxed); }
    bool isCancelled() const { return flag_->load(std::memory_order_relaxed); }

private:
    std::shared_ptr<std::atomic_bool> flag_;
};

// How one preparation or transcription ended: with a text (empty for a preparation), with a
// failure, or cancelled by its caller.
class TranscriptionOutcome {
public:
    enum class Case { text, failed, cancelled };

    static TranscriptionOutcome text(QString text = {}) {
        return TranscriptionOutcome(Case::text, std::move(text), std::nullopt);
    }
    // `error` is what the user should be told; none for any other failure, which the caller
    // reports as `noEngine`.
    static TranscriptionOutcome failed(std::optional<VoiceError> error) {
        return TranscriptionOutcome(Case::failed, {}, error);
    }
    static TranscriptionOutcome cancelled() {
        return TranscriptionOutcome(Case::cancelled, {}, std::nullopt);
    }

    Case which() const { return case_; }
    bool isText() const { return case_ == Case::text; }
    bool isCancelled() const { return case_ == Case::cancelled; }
    // The recognised text, possibly empty or white space; empty unless the case is `text`.
    const QString& recognized() const { return text_; }
    // The error of a failure as the caller reports it: the engine's own, else `noEngine`.
    std::optional<VoiceError> error() const {
        if (case_ != Case::failed) {
            return std::nullopt;
        }
        return error_.value_or(VoiceError::noEngine);
    }

    friend bool operator==(const TranscriptionOutcome&, const TranscriptionOutcome&) = default;

private:
    TranscriptionOutcome(Case which, QString text, std::optional<VoiceError> error)
        : case_(which), text_(std::move(text)), error_(error) {}

    Case case_;
    QString text_;
    std::optional<VoiceError> error_;
};

// An engine that turns 16 kHz mono float samples into text. The dictation controller keeps
// engines by shared pointer in a list and talks to them on the main thread; an engine does its
// work wherever it likes and calls every completion exactly once, on the main thread, possibly
// before the call returns. An engine destroyed before its work ends calls nothing.
class TranscriptionEngine {
public:
    using Completion = std::function<void(const TranscriptionOutcome&)>;

    virtual ~TranscriptionEngine() = default;

    // Constant for the engine's lifetime.
    virtual TranscriptionKind kind() const = 0;
    // Whether it can transcribe now without a download; answered at once.
    virtual bool isAvailable() const = 0;
    // Loads what the first transcription needs, called when a recording starts. Its failures
    // are ignored by the caller, so one that persists must come again from `transcribe`.
    virtual void prepare(TranscriptionCancel cancel, Completion done) = 0;
    // Recognises `samples` (16,000 a second, one channel). The text may be empty or blank.
    virtual void transcribe(std::vector<float> samples, TranscriptionCancel cancel,
                            Completion done) = 0;
    // Lets the engine drop its loaded model; returns at once, the work may follow later.
    virtual void release() = 0;
};

} // namespace quillmere
