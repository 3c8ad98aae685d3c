#pragma once

#include "NotchCore/Voice/DictationController.h"
#include "NotchCore/Voice/DictationTarget.h"
#include "NotchCore/Voice/TranscriptionEngine.h"
#include "NotchCore/Voice/TranscriptionKind.h"
#include "NotchCore/Voice/VoiceCapture.h"
#include "NotchCore/Voice/VoiceInsertion.h"
#include "NotchCore/Voice/VoiceSession.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillmere {

class Clock;
class DictationStore;

// Runs one dictation at a time, from the hot key to the text in its target: checks the
// microphone, routes to an engine, records while the engine warms up, ends on a second press,
// on silence after speech or at the length cap, transcribes, files the text in the history and
// delivers it to the focused field or a new note. Every happening goes through the session
// record; each phase change reaches `onChange`. Releases the engines' models after an idle time
// on the monotonic clock. Main thread only.
class Dictation final : public DictationController {
public:
    using Target = DictationTarget;

    struct Settings {
        InsertionMethod method = InsertionMethod::clipboard;
        bool keepsHistory = true;
        // Quiet after speech that ends a recording, in seconds.
        double silence = 1.5;
        // Idle time after which the engines release their model, in seconds.
        double idle = 120;
        TranscriptionKind preferred = TranscriptionKind::local;

        friend bool operator==(const Settings&, const Settings&) = default;
    };

    // A sample at or above this counts as sound.
    static constexpr float peakFloor = 0.01f;

    // `history` may be null and must outlive the controller. `microphone`: none = never asked,
    // false = refused, true = granted. `isOnline`: whether the network is usable.
    Dictation(std::unique_ptr<VoiceCapture> capture,
              std::vector<std::shared_ptr<TranscriptionEngine>> engines,
              std::unique_ptr<VoiceInsertion> inserter, DictationStore* history, Settings settings,
              std::function<std::optional<bool>()> microphone, std::function<bool()> isOnline,
              Clock& clock);
    ~Dictation() override;
    Dictation(const Dictation&) = delete;
    Dictation& operator=(const Dictation&) = delete;

    void toggle(Target target) override;
    void cancel() override;
    bool tick() override;
    Target target() const override { return target_; }
    void setOnNote(std::function<bool(const QString&)> onNote) override;

    const Settings& settings() const { return settings_; }
    void setSettings(const Settings& settings) { settings_ = settings; }
    const VoiceSession& session() const { return session_; }
    bool isModelLoaded() const { return loaded_; }

    VoiceCapture& capture() const { return *capture_; }
    VoiceInsertion& inserter() const { return *inserter_; }

private:
    struct Recognition {
        std::vector<float> samples;
        std::shared_ptr<TranscriptionEngine> engine;
        std::uint64_t epoch = 0;
        TranscriptionCancel cancel;
    };

    void apply(const VoiceEvent& event);
    void start(Target target);
    void finish(const VoiceEvent& event);
    void chunk(const std::vector<float>& samples);
    void transcribe(Recognition recognition);
    void deliver(const QString& text, TranscriptionKind kind);
    void fail(VoiceError error);
    std::shared_ptr<TranscriptionEngine> engine(TranscriptionKind kind) const;

    std::unique_ptr<VoiceCapture> capture_;
    std::vector<std::shared_ptr<TranscriptionEngine>> engines_;
    std::unique_ptr<VoiceInsertion> inserter_;
    DictationStore* history_;
    Settings settings_;
    std::function<std::optional<bool>()> microphone_;
    std::function<bool()> isOnline_;
    Clock& clock_;
    std::function<bool(const QString&)> onNote_;

    VoiceSession session_;
    Target target_ = Target::field;
    std::uint64_t epoch_ = 0;
    std::shared_ptr<TranscriptionEngine> chosen_;
    double quiet_ = 0;
    bool heard_ = false;
    // Monotonic seconds of the last start, finish, delivery or failure.
    double lastUse_ = 0;
    bool loaded_ = false;

    // The warm-up still running, if any; a recognition started meanwhile waits for it.
    std::optional<TranscriptionCancel> warmUp_;
    std::uint64_t warmUpNumber_ = 0;
    std::optional<Recognition> waiting_;
    // The recognition handed to the engine, if any.
    std::optional<TranscriptionCancel> work_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quillmere
