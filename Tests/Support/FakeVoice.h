/*
 * Test doubles for the three voice parts: capture, engine and insertion. The capture stores each
 * chunk spoken between `start` and `stop`, and `stop` hands those samples over and empties the
 * store. Its callbacks fire only when the test calls `speak`, `level` or `reachLimit`. The engine
 * records every request and answers at once from `prepareAnswer` or `answer`. Otherwise it queues
 * the completion until `finishPrepare` or `finishTranscribe` runs the oldest one. The insertion
 * records each text and method and returns the set error.
 */
#pragma once

#include "NotchCore/Voice/TranscriptionEngine.h"
#include "NotchCore/Voice/VoiceCapture.h"
#include "NotchCore/Voice/VoiceInsertion.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace quillmere::test {

// A microphone the test speaks into by hand: chunks, levels and the cap arrive when it says.
class FakeCapture final : public VoiceCapture {
public:
    bool isRecording() const override { return recording; }
    std::optional<VoiceError> start() override {
        ++starts;
        // A start error leaves `recording` off and `stored` untouched, but the start is still
        // counted.
        if (startError) {
            return startError;
        }
        // A start while already recording keeps the stored samples; only a start from idle clears
        // them.
        if (!recording) {
            recording = true;
            stored.clear();
        }
        return std::nullopt;
    }
    std::vector<float> stop() override {
        ++stops;
        // A stop without a recording returns no samples, but it still counts in `stops`.
        if (!recording) {
            return {};
        }
        recording = false;
        return std::exchange(stored, {});
    }

    // One chunk of `count` samples at `amplitude`, stored and delivered.
    void speak(float amplitude, std::size_t count = 1365) {
        // The chunk is stored before `onChunk` runs, so a handler that calls `stop` gets this
        // chunk in the result.
        const std::vector<float> chunk(count, amplitude);
        stored.insert(stored.end(), chunk.begin(), chunk.end());
        if (onChunk) {
            onChunk(chunk);
        }
    }
    void level(float value) {
        if (onLevel) {
            onLevel(value);
        }
    }
    void reachLimit() {
        if (onLimit) {
            onLimit();
        }
    }

    bool recording = false;
    std::optional<VoiceError> startError;
    std::vector<float> stored;
    int starts = 0, stops = 0;
};

// An engine whose answers the test gives: at once (`immediate`) or later through `finish…`.
class FakeEngine final : public TranscriptionEngine {
public:
    explicit FakeEngine(TranscriptionKind kind = TranscriptionKind::local, bool available = true)
        : available(available), kind_(kind) {}

    TranscriptionKind kind() const override { return kind_; }
    bool isAvailable() const override { return available; }
    void prepare(TranscriptionCancel cancel, Completion done) override {
        ++prepares;
        prepareCancels.append(cancel);
        // `prepareAnswer` starts as a text outcome, so `prepare` completes within the call unless
        // the test clears it to hold the completion.
        if (prepareAnswer) {
            done(*prepareAnswer);
            return;
        }
        pendingPrepare.append(std::move(done));
    }
    void transcribe(std::vector<float> samples, TranscriptionCancel cancel,
                    Completion done) override {
        transcribed.push_back(std::move(samples));
        transcribeCancels.append(cancel);
        // `answer` starts empty, so a transcription waits for `finishTranscribe` unless the test
        // sets an answer.
        if (answer) {
            done(*answer);
            return;
        }
        pendingTranscribe.append(std::move(done));
    }
    void release() override { ++releases; }

    void finishPrepare(const TranscriptionOutcome& outcome = TranscriptionOutcome::text()) {
        // Completions are taken oldest first; a completion must be pending, or `takeFirst` has
        // nothing to take.
        auto done = pendingPrepare.takeFirst();
        done(outcome);
    }
    void finishTranscribe(const TranscriptionOutcome& outcome) {
        auto done = pendingTranscribe.takeFirst();
        done(outcome);
    }

    bool available;
    std::optional<TranscriptionOutcome> prepareAnswer = TranscriptionOutcome::text();
    std::optional<TranscriptionOutcome> answer;
    int prepares = 0, releases = 0;
    std::vector<std::vector<float>> transcribed;
    QList<TranscriptionCancel> prepareCancels, transcribeCancels;
    QList<Completion> pendingPrepare, pendingTranscribe;

private:
    TranscriptionKind kind_;
};

// Records what it is asked to insert and answers as told.
class FakeInsertion final : public VoiceInsertion {
public:
    std::optional<VoiceError> insert(const QString& text, InsertionMethod method) override {
        // The text and method are recorded even when `error` is set, so a test sees failed
        // attempts too.
        inserted.append(text);
        methods.append(method);
        return error;
    }
    QStringList inserted;
    QList<InsertionMethod> methods;
    std::optional<VoiceError> error;
};

} // namespace quillmere::test
